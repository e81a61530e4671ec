/*
 * Gives readable names for a loaded image's fields: the format from its decoding mode, the machine
 * from the file header's Machine value, and the section characteristic bits as a list of names.
 */
#include "pe/image_info.h"

namespace vudu {

// Only Mode 64 counts as PE32+; the loader sets 0 for PE32, and any other mode also reads as PE32.
const char* FormatName(const ImageBuffer& image) { return image.Mode == 64 ? "PE32+" : "PE32"; }

const char* MachineName(uint16_t machine) {
    switch (machine) {
        case 0x14C:
            return "i386";
        case 0x8664:
            return "x86-64";
        case 0x1C0:
            return "ARM";
        case 0x1C4:
            return "ARM Thumb-2";
        case 0xAA64:
            return "ARM64";
        case 0x200:
            return "IA-64";
        default:
            return "unknown";
    }
}

// Names come out in table order, which is ascending bit order. For example, 0x60000020 gives code,
// execute, read; bits not in the table are dropped.
std::vector<const char*> SectionFlagNames(uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char* name;
    } kFlags[] = {
        {0x20, "code"},         {0x40, "data"},          {0x80, "bss"},        {0x02000000, "discardable"},
        {0x10000000, "shared"}, {0x20000000, "execute"}, {0x40000000, "read"}, {0x80000000, "write"}};
    std::vector<const char*> names;
    for (const auto& f : kFlags) {
        if (flags & f.bit) names.push_back(f.name);
    }
    return names;
}

}  // namespace vudu
