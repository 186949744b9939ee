/*
 * Fills a decoder's kernel table with the portable set and publishes the portable picture-writing
 * kernels. Single kernels are assigned as function pointers; kernel groups are stored as addresses
 * of static arrays, so the table owns nothing. A table filled here can later have entries
 * overwritten by FillSse2Kernels.
 */
#include "h264/kernels/portable/Portable.h"

namespace h264 {

// Assigns every H264KernelTable member, which FillSse2Kernels relies on when it overwrites only
// some.
void FillPortableKernels(H264KernelTable& table) {
    using namespace portable;
    table.inverseTransform4x4 = InverseTransform4x4;
    table.clearInnerStrengths = ClearInnerStrengths;
    table.innerStrengthsFromCoefficients = InnerStrengthsFromCoefficients;
    table.transpose8x8 = Transpose8x8;
    table.filterLumaEdgeNormal = FilterLumaEdgeNormal;
    table.filterLumaEdgeStrong = FilterLumaEdgeStrong;
    table.filterChromaEdgesNormal = FilterChromaEdgesNormal;
    table.filterChromaEdgesStrong = FilterChromaEdgesStrong;
    table.gatherEdgeColumns = GatherEdgeColumns;
    table.scatterEdgeColumns = ScatterEdgeColumns;
    table.gatherChromaRows = GatherChromaRows;
    table.copyRow8 = CopyRow8;
    table.gatherLumaRows = GatherLumaRows;
    table.scatterLumaRows = ScatterLumaRows;
    table.storeLumaMacroblock = StoreLumaMacroblock;
    table.storeChromaMacroblock = StoreChromaMacroblock;
    table.intra4x4 = &Intra4x4Table;
    table.intra16x16 = &Intra16x16Table;
    table.intraChroma = &IntraChromaTable;
    table.lumaQpel4x4 = &LumaQpelTable4x4;
    table.lumaQpel4x8 = &LumaQpelTable4x8;
    table.lumaQpel8x16 = &LumaQpelTable8x16;
    table.chromaMc4 = &ChromaMcTable4;
    table.chromaMc8 = &ChromaMcTable8;
    table.predCombine = &PredCombineTable;
}

// Designated initialisers name both fields, so neither is left null.
const PictureMcKernels PortablePictureMc = {.luma = &portable::LumaPictureTable,
                                            .chroma = &portable::ChromaPictureTable};

} // namespace h264
