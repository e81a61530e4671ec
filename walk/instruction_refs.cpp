/*
 * Chooses an instruction's reference text: first an import named by an absolute operand in its
 * text, otherwise the label at a direct branch's nonzero target, otherwise an empty string.
 */
#include "walk/instruction_refs.h"

#include <optional>

#include "walk/text_numbers.h"

namespace vudu {

std::string RefOf(const ImageBuffer& image, const InstructionRecord& record) {
    if (const std::optional<uint64_t> operand = AbsoluteOperand(record.Text)) {
        if (const ImportSymbol* symbol = ImportAt(image, *operand)) return ImportName(*symbol);
    }
    const bool direct =
        (record.BranchKind == VUDU_BRANCH_JUMP || record.BranchKind == VUDU_BRANCH_CONDITIONAL ||
         record.BranchKind == VUDU_BRANCH_CALL) &&
        record.BranchTarget != 0;
    return direct ? LabelAt(image, record.BranchTarget) : std::string();
}

}  // namespace vudu
