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
    return 0;
}
