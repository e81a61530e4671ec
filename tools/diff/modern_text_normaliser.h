// Brings an instruction text of the modern decoder and one of Zydis's Intel formatter to a common
// spelling, so that the differential check compares what the texts say rather than how they write
// it. Every rule is in docs/modern-differential.md with an example; none of them changes what an
// operand means.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vudu::diff {

// The text in the common spelling: numbers by value ("#" and lower-case hex), no blank before a
// decorator "{...}", no "*1" scale, nop with its first operand alone.
std::string NormaliseModernText(std::string_view text);

// A normalised text cut into its mnemonic (with any prefix words before it: lock, rep,
// notrack...) and its operands.
struct TextParts {
    std::string Mnemonic;
    std::vector<std::string> Operands;
};
TextParts SplitText(std::string_view normalised);

// What differs between two normalised texts, as a short tag for grouping disagreements: "mnemonic
// ours X", "operand count", "size keyword of operand N", "segment of operand N", "operand N".
std::string DescribeDifference(std::string_view zydis, std::string_view ours);

}  // namespace vudu::diff
