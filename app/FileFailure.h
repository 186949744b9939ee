// Why a file the user chose to play did not play, as the reason the message gives: what is wrong with the
// file itself when it shows (missing, unreadable, not an MP4 file, a broken or incomplete box structure),
// else what the player reported for a file that looks sound (its picture in a part of H.264 the decoder
// cannot decode among them); when the file playback graph could not be built, what the file lacks for it
// (a picture track, a sound track, a picture size the player plays).
#pragma once

#include "platform/win32/Types.h"

#include <string>

// The largest picture the player plays: the decode filter's, the box's largest.
constexpr int kLargestPictureWidth = 720;
constexpr int kLargestPictureHeight = 576;

// path in the code's form; played is the player's failure result. The reason in the current language, one
// line for each thing the file lacks.
std::wstring FileFailureReason(const std::wstring& path, HRESULT played);
// The message: the player's general failure text, the file's name and the reason, each on its own line.
std::wstring FileFailureMessage(const std::wstring& path, HRESULT played);
