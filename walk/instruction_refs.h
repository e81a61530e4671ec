// The name a decoded instruction refers to, from the image's export and import tables. Platform-free.
#ifndef VUDU_WALK_INSTRUCTION_REFS_H
#define VUDU_WALK_INSTRUCTION_REFS_H

#include <string>

#include "Disasm.h"
#include "pe/image_loader.h"

namespace vudu {

// What the instruction just decoded into record refers to, or empty: the import whose slot a memory
// operand reads (a call or jump through the import address table, RIP-relative forms included, or
// any other absolute memory operand), else the export that a direct target lands on.
std::string RefOf(const ImageBuffer& image, const InstructionRecord& record);

}  // namespace vudu

#endif
