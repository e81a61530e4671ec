// Capstone's decoders for the detail check (capstone_oracle.h).
#include "tools/diff/capstone_oracle.h"

#include <cstdio>
#include <cstdlib>

namespace vudu::diff {

CapstoneOracle::CapstoneOracle() {
    // Both handles must open, or the program exits with status 2. Detail must be on, because the
    // groups, opcode bytes, flags and register access that the check reads come from the detail.
    if (cs_open(CS_ARCH_X86, CS_MODE_64, &handle64_) != CS_ERR_OK ||
        cs_open(CS_ARCH_X86, CS_MODE_32, &handle32_) != CS_ERR_OK) {
        std::fprintf(stderr, "capstone: cannot open the x86 decoders\n");
        std::exit(2);
    }
    cs_option(handle64_, CS_OPT_DETAIL, CS_OPT_ON);
    cs_option(handle32_, CS_OPT_DETAIL, CS_OPT_ON);
    // A single instruction buffer is reused by every Decode and is released in the destructor.
    insn_ = cs_malloc(handle64_);
}

CapstoneOracle::~CapstoneOracle() {
    cs_free(insn_, 1);
    cs_close(&handle64_);
    cs_close(&handle32_);
}

// `mode_` is remembered so that Registers later uses the same handle. The size is clamped to 15
// bytes, the x86 maximum instruction length. cs_disasm_iter advances local copies of the pointer,
// size and address, so the caller's values stay unchanged.
bool CapstoneOracle::Decode(uint32_t mode, const uint8_t* at, size_t size, uint64_t address) {
    mode_ = mode;
    if (size > 15) size = 15;
    return cs_disasm_iter(Handle(mode), &at, &size, &address, insn_);
}

std::string CapstoneOracle::Text() const {
    std::string text = insn_->mnemonic;
    // Instructions without operands give just the mnemonic, with no trailing space.
    if (insn_->op_str[0]) text += std::string(" ") + insn_->op_str;
    return text;
}

bool CapstoneOracle::IsX87() const {
    const cs_detail& d = *insn_->detail;
    // The escape opcodes, whatever groups Capstone gives (it leaves some x87 rows out of its FPU
    // group but still puts their condition codes in the flags' place).
    if (d.x86.opcode[0] >= 0xD8 && d.x86.opcode[0] <= 0xDF) return true;
    for (uint8_t i = 0; i < d.groups_count; ++i)
        if (d.groups[i] == X86_GRP_FPU) return true;
    return false;
}

// Both lists are cleared first, so a failed access query leaves them empty rather than stale.
void CapstoneOracle::Registers(std::vector<const char*>& read, std::vector<const char*>& written) const {
    cs_regs r, w;
    uint8_t readCount = 0, writeCount = 0;
    read.clear();
    written.clear();
    if (cs_regs_access(Handle(mode_), insn_, r, &readCount, w, &writeCount) != CS_ERR_OK) return;
    for (uint8_t i = 0; i < readCount; ++i) read.push_back(cs_reg_name(Handle(mode_), r[i]));
    for (uint8_t i = 0; i < writeCount; ++i) written.push_back(cs_reg_name(Handle(mode_), w[i]));
}

}  // namespace vudu::diff
