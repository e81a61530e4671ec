/* The public header must compile as C and be callable from C. */
#include <string.h>

#include "Disasm.h"

int main(void) {
    static const uint8_t ret[] = {0xC3};
    InstructionRecord record;
    memset(&record, 0, sizeof record);
    record.CodePtr = ret;
    record.BlockSize = 1;
    if (Disasm(&record) != 1) return 1;
    if (strcmp(record.Text, "ret ") != 0 && strcmp(record.Text, "??? ") != 0) return 2;
    /* The named codes are C constants with the values callers have always compared against. */
    if (record.BranchKind != VUDU_BRANCH_RETURN || VUDU_BRANCH_LONE_REPEAT != 6) return 3;
    if (VUDU_RESULT_NOT_DECODED != -1 || VUDU_CONDITION_CX_ZERO != 10) return 4;
    /* The modern entry takes the same record. */
    if (DisasmModern(&record) != 1 || strcmp(record.Text, "ret") != 0) return 5;
    /* The detail: a caller-owned record, plain C, with names for its numbers. */
    {
        VuduDetail detail;
        memset(&detail, 0, sizeof detail);
        record.Mode = 64;
        if (DisasmDetail(&record, &detail) != 1 || detail.Kind != VUDU_DETAIL_INSTRUCTION) return 6;
        if (strcmp(detail.Mnemonic, "ret") != 0 || !VuduRegisterInSet(detail.RegistersWritten, VUDU_REG_RSP))
            return 7;
        if (strcmp(VuduRegisterName(VUDU_REG_XMM0 + 31), "xmm31") != 0) return 8;
    }
    return 0;
}
