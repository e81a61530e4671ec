/* A program of someone else's, built against an installed engine. */
#include <stdio.h>
#include <string.h>

#include "Disasm.h"

int main(void) {
    /* The ret after the mov leaves room for the engine's look one byte ahead of an immediate. */
    static const uint8_t code[] = {0xB8, 0x78, 0x56, 0x34, 0x12, 0xC3};
    InstructionRecord record;
    memset(&record, 0, sizeof record);
    record.CodePtr = code;
    record.BlockSize = sizeof code;
    const int32_t length = Disasm(&record);
    if (length != 5 || strcmp(record.Text, "mov eax, 12345678h") != 0) {
        fprintf(stderr, "consumer: got %d \"%s\"\n", (int)length, record.Text);
        return 1;
    }
    return 0;
}
