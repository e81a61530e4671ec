/*
 * Maps an instruction's branch kind to its row's text and back colours, with black on white for
 * any kind not listed.
 */
#include "walk/row_colours.h"

#include "Disasm.h"

namespace vudu {

RowColours ColoursFor(int32_t branchKind, int32_t branchCondition) {
    switch (branchKind) {
        case VUDU_BRANCH_JUMP:
            return {Black, Yellow};
        case VUDU_BRANCH_CONDITIONAL:
            // A negative branch condition paints the text cyan, zero or positive red.
            return {branchCondition < 0 ? Cyan : Red, Yellow};
        case VUDU_BRANCH_CALL:
        case VUDU_BRANCH_RETURN:
            return {Black, Cyan};
        case VUDU_BRANCH_UNDEFINED:
            return {Black, Red};
        case VUDU_BRANCH_LONE_REPEAT:
            return {LightGrey, White};
        default:
            return {Black, White};
    }
}

}  // namespace vudu
