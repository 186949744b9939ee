// What our H.264 decoder cannot decode, as the units of an input (Annex B) show it: a sequence parameter
// set of a High profile, a picture parameter set with CABAC, a B slice. Everything else it decodes
// (Baseline, and Main without CABAC or B slices).
#pragma once

#include "platform/win32/Types.h"

// S_OK, or the VIDEO_E_H264_* code (platform/dshow/Interfaces.h) of the first such unit of the input.
HRESULT CheckH264Support(const BYTE* data, LONG length);
