/*
 * Builds, from one PE image, the facts traversal asks of it: merged executable rva ranges, the
 * sorted named starts (entry, exports, TLS callbacks, function table), and a layout of rvas onto
 * buffer positions called spans. Each mapped rva also has a cell in a lazily made page, holding a
 * packed word for the instruction decoded there and a mark. Decoding runs Map, then DecodeFresh,
 * then TraitsAt, which settles most instructions from their first opcode byte and passes the rest
 * to ReadTraits for a full parse; Pack or KeepFresh then folds the result into the cell's word.
 * When the layout cannot be built, every lookup falls back to MapRva one rva at a time, with pages
 * kept by page number in loosePages_.
 */
#include "analysis/image_facts.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/instruction_bytes.h"
#include "pe/pe_symbols.h"

namespace vudu::analysis {
namespace {

// Longer section tables are left to MapAddress: laying them out costs the square of their length.
constexpr size_t MaxLaidOutSections = 256;

// The address a memory operand without base or index names: absolute, or RIP-relative in 64-bit code.
std::optional<uint64_t> FixedMemoryOperand(const Instruction& in, bool wide) {
    // ReadOpcode and ReadModRm return nothing for bytes they cannot parse, and the operand is then
    // not taken as fixed.
    const std::optional<OpcodeBytes> op = ReadOpcode(in.Bytes, wide);
    if (!op) return std::nullopt;
    const std::optional<ModRm> rm = ReadModRm(in.Bytes, *op, wide);
    // Only a memory operand with neither base nor index register names one address known before
    // the code runs.
    if (!rm || !rm->Memory || rm->HasBase || rm->HasIndex) return std::nullopt;
    // RIP-relative means relative to the next instruction: at 0x1000 with length 6 and
    // displacement 0x20 the slot is 0x1026, and a negative displacement wraps back below through
    // unsigned addition.
    if (rm->RipRelative) return in.Address + in.Length + static_cast<uint64_t>(rm->Displacement);
    // In 32-bit code the displacement is the address itself; the mask keeps it to 32 bits, so a
    // displacement of -16 gives 0xFFFFFFF0.
    return wide ? static_cast<uint64_t>(rm->Displacement)
                : static_cast<uint64_t>(rm->Displacement) & 0xFFFFFFFFu;
}

}  // namespace

// Exact, case-sensitive comparison with a fixed list, so a decorated or differently cased name
// does not match; ReadTraits asks it of the import named by an indirect call or jump slot.
bool NeverReturns(std::string_view name) {
    static constexpr std::string_view names[] = {"ExitProcess",
                                                 "ExitThread",
                                                 "FreeLibraryAndExitThread",
                                                 "RtlExitUserThread",
                                                 "RtlExitUserProcess",
                                                 "RaiseFailFastException",
                                                 "abort",
                                                 "exit",
                                                 "_exit",
                                                 "_Exit",
                                                 "quick_exit",
                                                 "_invalid_parameter_noinfo_noreturn",
                                                 "_CxxThrowException",
                                                 "RtlRaiseStatus",
                                                 "longjmp",
                                                 "__stack_chk_fail",
                                                 "__chk_fail",
                                                 "__report_gsfailure"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

ImageFacts::ImageFacts(const ImageBuffer& image, InstructionSet isa, bool usePdata)
    : image_(image),
      isa_(isa),
      sections_(ReadSections(image)),
      relocations_(ReadBaseRelocations(image)),
      functionTable_(ReadFunctionTable(image)),
      tls_(ReadTlsCallbacks(image)),
      imageBase_(image.ImageBase),
      bufferStart_(image.BufferStart) {
    // A section flagged either as containing code or as executable counts, and its range runs to
    // the larger of its virtual and raw sizes.
    for (const SectionInfo& s : sections_) {
        if (!(s.Characteristics & (SectionContainsCode | SectionExecutable))) continue;
        marksCode_ = true;
        executable_.emplace_back(s.VirtualAddress,
                                 uint64_t{s.VirtualAddress} + std::max(s.VirtualSize, s.SizeOfRawData));
    }
    // The ranges are sorted, then merged in place; an empty range is dropped, and overlapping or
    // touching ones join, so [0x1000,0x2000) and [0x2000,0x2800) become [0x1000,0x2800).
    std::sort(executable_.begin(), executable_.end());
    size_t kept = 0;
    for (const auto& range : executable_) {
        if (range.first >= range.second) continue;
        if (kept && range.first <= executable_[kept - 1].second) {
            executable_[kept - 1].second = std::max(executable_[kept - 1].second, range.second);
        } else {
            executable_[kept++] = range;
        }
    }
    executable_.resize(kept);
    // After this, spansMapped_ tells whether the span layout holds or every lookup goes through
    // MapRva.
    MapSpans();
    auto add = [&](uint64_t address, StartSource source) {
        if (IsCode(address)) namedStarts_.emplace_back(address, source);
    };
    // An entry rva of 0 means the image names no entry point.
    if (image.AddressOfEntryPoint) add(image.EntryAddress, StartSource::Entry);
    // A forwarded export names a function in another module, so it gives no start here.
    for (const ExportSymbol& e : image.Symbols.Exports)
        if (e.Forwarder.empty()) add(image.ImageBase + e.Rva, StartSource::Export);
    for (uint64_t callback : tls_) add(callback, StartSource::Tls);
    // Chained function table entries are not taken as starts.
    if (usePdata) {
        for (const RuntimeFunction& f : functionTable_)
            if (!f.Chained) add(image.ImageBase + f.Begin, StartSource::FunctionTable);
    }
    // One entry per address, the first source by the order above.
    std::stable_sort(namedStarts_.begin(), namedStarts_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The stable sort keeps the order of insertion among equal addresses, so an export at the
    // entry point stays an Entry start.
    namedStarts_.erase(std::unique(namedStarts_.begin(), namedStarts_.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       namedStarts_.end());
}

// Binary search, which relies on namedStarts_ staying sorted by address as the constructor leaves
// it.
bool ImageFacts::IsNamedStart(uint64_t address) const {
    const auto it = std::lower_bound(namedStarts_.begin(), namedStarts_.end(), address,
                                     [](const auto& entry, uint64_t value) { return entry.first < value; });
    return it != namedStarts_.end() && it->first == address;
}

// upper_bound finds the first range starting above the rva, so only the range before it can hold
// the rva; ranges are half-open.
bool ImageFacts::InCodeRange(uint64_t rva) const {
    const auto it = std::upper_bound(executable_.begin(), executable_.end(), rva,
                                     [](uint64_t value, const auto& range) { return value < range.first; });
    if (it == executable_.begin() || rva >= std::prev(it)->second) return false;
    // lastCode_ changes only on a hit, even though the method is const.
    lastCode_ = static_cast<size_t>(std::prev(it) - executable_.begin());
    return true;
}

// MapRva picks a section by comparing the rva with each section's start, and then checks the rva
// against that section's raw size, the file's size and SizeOfImage. Between two neighbouring points
// where one of those comparisons can turn, every rva maps the same way or not at all, so MapRva at
// the first rva of each stretch lays out the whole stretch.
void ImageFacts::MapSpans() {
    // Over this count the layout is skipped, spansMapped_ stays false, and Contiguous, MapFar and
    // FindCell all use MapRva.
    if (image_.NumberOfSections > MaxLaidOutSections) return;
    // Zero and 2^32 bound every 32-bit rva, so each rva falls in some stretch between two points.
    std::vector<uint64_t> points{0, 0x80000000u, uint64_t{1} << 32};
    if (image_.HasSizeOfImage) points.push_back(image_.SizeOfImage);
    for (const SectionInfo& s : sections_) {
        if (s.VirtualAddress == 0) continue;
        points.push_back(s.VirtualAddress);
        // The end of the section's raw data, wrapped to 32 bits like every point taken from a
        // section.
        points.push_back((uint64_t{s.VirtualAddress} + s.SizeOfRawData) & 0xFFFFFFFFu);
        // The raw data offset rounded down to a multiple of 512, from which the rva where the
        // section's data reaches the end of the file follows: at VA 0x3000 with offset 0x600 and a
        // file of 0x800 bytes, that is 0x3200.
        const uint32_t raw = s.PointerToRawData & ~uint32_t{511};
        if (raw < image_.FileSize)
            points.push_back((uint64_t{s.VirtualAddress} + (image_.FileSize - raw)) & 0xFFFFFFFFu);
    }
    // Sorted and without duplicates, so each neighbouring pair bounds one stretch that is not
    // empty.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    size_t pages = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const auto lo = static_cast<uint32_t>(points[i]);
        const uint64_t length = points[i + 1] - points[i];
        const MappedBytes first = MapRva(image_, lo);
        // A stretch that does not map is simply left out, so spans_ may have gaps.
        if (!first.Position) continue;
        const auto position = static_cast<uint32_t>(first.Position - image_.BufferStart);
        // The layout above is MapRva's own; should the two ever part, MapAddress decides alone.
        const MappedBytes last = MapRva(image_, static_cast<uint32_t>(lo + length - 1));
        // The stretch must map linearly: enough bytes from its first rva, its last rva at the
        // matching buffer position, and the bytes available falling by one per rva. A single
        // failure drops the whole layout, not just the stretch.
        if (first.Available < length || last.Position != first.Position + (length - 1) ||
            last.Available != first.Available - (length - 1)) {
            spans_.clear();
            pages_.clear();
            return;
        }
        // A stretch joins the previous span when it continues it in rva, in buffer position and in
        // bytes available, e.g. [0x1000,0x1200) at 0x400 with 0x600 available followed by 0x1200
        // at 0x600 with 0x400 available.
        if (!spans_.empty()) {
            Span& previous = spans_.back();
            const auto run = static_cast<uint32_t>(previous.Hi - previous.Lo);
            if (previous.Hi == lo && previous.Position + run == position &&
                previous.Available - run == first.Available) {
                previous.Hi = lo + length;
                continue;
            }
        }
        // FirstPage is filled in by the loop below, once every span is final.
        spans_.push_back(Span{lo, lo + length, position, first.Available, 0});
    }
    // Each span takes its own run of page numbers, one per started page: a length of exactly one
    // page takes one page, one byte more takes two.
    for (Span& span : spans_) {
        span.FirstPage = pages;
        pages += ((span.Hi - span.Lo - 1) >> PageBits) + 1;
    }
    // The pages start as null pointers and PageAt makes each one the first time it is needed.
    pages_.resize(pages);
    spanCount_ = spans_.size();
    spansMapped_ = true;
}

const ImageFacts::Span* ImageFacts::SpanOf(uint32_t rva) const {
    // Successive lookups mostly stay in one span, so the last hit is tried before the search; an
    // index outside spans_ just falls through.
    if (lastSpan_ < spans_.size()) {
        const Span& last = spans_[lastSpan_];
        if (rva >= last.Lo && rva < last.Hi) return &last;
    }
    const auto it = std::upper_bound(spans_.begin(), spans_.end(), rva,
                                     [](uint32_t value, const Span& span) { return value < span.Lo; });
    if (it == spans_.begin() || rva >= std::prev(it)->Hi) return nullptr;
    lastSpan_ = static_cast<size_t>(std::prev(it) - spans_.begin());
    return &*std::prev(it);
}

// Gives how many bytes from the address on map in a straight line to the end of its span, e.g.
// 0x100 for rva 0x2F00 in a span [0x1000,0x3000); an address below ImageBase wraps to a large
// distance and gets 0.
uint32_t ImageFacts::Contiguous(uint64_t address) const {
    const uint64_t distance = address - image_.ImageBase;
    if (distance > 0xFFFFFFFFu) return 0;
    const auto rva = static_cast<uint32_t>(distance);
    // Without the layout only the mapped byte itself is known, so the answer is 1 or 0.
    if (!spansMapped_) return MapRva(image_, rva).Position ? 1 : 0;
    const Span* span = SpanOf(rva);
    return span ? static_cast<uint32_t>(span->Hi - rva) : 0;
}

// The same span lookup as Contiguous, giving the byte position and the bytes left after it.
MappedBytes ImageFacts::MapFar(uint64_t address) const {
    const uint64_t distance = address - image_.ImageBase;
    if (distance > 0xFFFFFFFFu) return {};
    const auto rva = static_cast<uint32_t>(distance);
    if (!spansMapped_) return MapRva(image_, rva);
    const Span* span = SpanOf(rva);
    if (!span) return {};
    const uint32_t offset = rva - span->Lo;
    return {image_.BufferStart + span->Position + offset, span->Available - offset};
}

// Gives the first relocated rva in [address, address + length), found with lower_bound, which
// needs Rvas sorted: for rva 0x1000 and length 4, a relocation at 0x1002 is returned and one at
// 0x1004 is not.
std::optional<uint32_t> ImageFacts::RelocationIn(uint64_t address, uint32_t length) const {
    const uint64_t distance = address - image_.ImageBase;
    if (distance > 0xFFFFFFFFu) return std::nullopt;
    const auto& rvas = relocations_.Rvas;
    const auto it = std::lower_bound(rvas.begin(), rvas.end(), static_cast<uint32_t>(distance));
    if (it == rvas.end() || *it - distance >= length) return std::nullopt;
    return *it;
}

// Reads width bytes little-endian, so 78 56 34 12 with width 4 gives 0x12345678; width must be at
// most 8 for the shifts to fit.
std::optional<uint64_t> ImageFacts::ReadValue(uint64_t address, uint32_t width) const {
    const uint64_t distance = address - image_.ImageBase;
    if (distance > 0xFFFFFFFFu) return std::nullopt;
    const MappedBytes m = Map(address);
    if (!m.Position || m.Available < width) return std::nullopt;
    uint64_t value = 0;
    for (uint32_t k = 0; k < width; ++k) value |= uint64_t{m.Position[k]} << (8 * k);
    return value;
}

std::optional<uint64_t> ImageFacts::ReadPointer(uint64_t address) const {
    // Pointers are 8 bytes in 64-bit images and 4 otherwise.
    return ReadValue(address, Wide() ? 8 : 4);
}

namespace {

// What the traits ask of an instruction's first opcode byte: the legacy prefixes, and the opcodes
// some trait reads further (0F, the short conditional jumps, lea, int3, int, hlt and group 5). An
// instruction whose first opcode byte is none of these, after its prefixes and REX, has no trait
// but a mapped target, unless it is a call without one (an indirect call's slot is looked at).
enum FirstByte : uint8_t {
    NoTraits,       // no trait but a mapped target
    LegacyPrefix,   // 66, 67, lock, the repeats, the segments
    ShortFlagJump,  // 70 to 7F
    TwoByteOpcode,  // 0F: ud2, and the near conditional jumps
    Trap,           // int3, hlt
    Interrupt,      // int n: int 29h stops
    Lea,            // lea: a RIP-relative address in 64-bit code
    Group5,         // FF: jmp r/m reads its slot
};
// Built at compile time; the array starts zeroed, so any byte not set below is NoTraits.
constexpr auto FirstBytes = [] {
    std::array<uint8_t, 256> table{};
    for (uint8_t b : {0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x2E, 0x36, 0x3E, 0x26, 0x64, 0x65})
        table[b] = LegacyPrefix;
    for (unsigned b = 0x70; b <= 0x7F; ++b) table[b] = ShortFlagJump;
    table[0x0F] = TwoByteOpcode;
    table[0xCC] = table[0xF4] = Trap;
    table[0xCD] = Interrupt;
    table[0x8D] = Lea;
    table[0xFF] = Group5;
    return table;
}();

}  // namespace

bool ImageFacts::DecodeFresh(uint64_t address, const uint8_t* position, Instruction& out,
                             InstructionRecord& record) const {
    // A null position means the address does not map; a position at or past the file end has no
    // file bytes to decode.
    if (!position || position >= image_.FileEnd) return false;
    record.Mode = image_.Mode;
    // The decoder may read up to the buffer end, but an instruction longer than the file bytes
    // left is refused below.
    const auto inFile = static_cast<uint32_t>(image_.FileEnd - position);
    const auto room = static_cast<uint32_t>(image_.BufferEnd - position);
    int32_t result;
    // Address 0 still goes through DecodeAt.
    if (address != 0) [[likely]] {
        // DecodeAt's own path for every address but 0, without the call through it.
        record.CodePtr = position;
        record.BlockSize = room;
        record.VirtualAddress = address;
        result = isa_ == InstructionSet::Modern ? DisasmModern(&record) : Disasm(&record);
    } else {
        result = DecodeAt(record, position, room, address, isa_);
    }
    // Out of block, or an instruction running past the file end, gives no instruction at all.
    if (result == VUDU_RESULT_OUT_OF_BLOCK || (result > 0 && static_cast<uint32_t>(result) > inFile))
        return false;
    out.Address = address;
    out.Result = result;
    // A failed decode becomes a one-byte instruction with an undefined branch kind, so the next
    // address can still be tried.
    out.Length = result < 0 ? 1 : static_cast<uint32_t>(result);
    out.BranchKind = result < 0 ? VUDU_BRANCH_UNDEFINED : record.BranchKind;
    out.BranchCondition = record.BranchCondition;
    out.BranchTarget = record.BranchTarget;
    out.Bytes = std::span<const uint8_t>(position, out.Length);
    out.Traits = 0;
    out.LeaTarget = 0;
    const Traits traits = TraitsAt(address, position, out.Length, result, out.BranchKind, out.BranchTarget);
    out.Traits = traits.Bits;
    out.LeaTarget = traits.LeaTarget;
    // TraitTargetMapped is added apart from TraitsAt, and only for a nonzero target that maps.
    if (out.BranchTarget != 0 && IsMapped(out.BranchTarget)) out.Traits |= TraitTargetMapped;
    return true;
}

// The traits but TraitTargetMapped, as traversal would ask them of the instruction's bytes: most
// instructions have none to read, and the opcode after the prefixes and REX says which.
ImageFacts::Traits ImageFacts::TraitsAt(uint64_t address, const uint8_t* bytes, uint32_t length,
                                        int32_t result, int32_t kind, uint64_t target) const {
    // A call with no direct target goes to the full parse, since its slot may name an import that
    // never returns.
    if (kind == VUDU_BRANCH_CALL && target == 0)
        return ReadTraits(address, bytes, length, result, kind, target);
    uint32_t i = 0;
    while (i < length && FirstBytes[bytes[i]] == LegacyPrefix) ++i;
    if (Wide() && i < length && (bytes[i] & 0xF0) == 0x40) ++i;
    // Bytes that are all prefixes have no traits.
    if (i >= length) return {};
    switch (FirstBytes[bytes[i]]) {
        case ShortFlagJump:
            return {TraitFlagJump, 0};
        case TwoByteOpcode:
            if (i + 1 >= length) return {};
            // 0F 0B is ud2, which stops; 0F 80 to 0F 8F are the near conditional jumps.
            if (bytes[i + 1] == 0x0B) return {TraitStops, 0};
            return {static_cast<uint16_t>((bytes[i + 1] & 0xF0) == 0x80 ? TraitFlagJump : 0), 0};
        case Trap:
            return {TraitStops, 0};
        case Interrupt:
            // Of int n, only int 29h stops.
            return {static_cast<uint16_t>(i + 1 < length && bytes[i + 1] == 0x29 ? TraitStops : 0), 0};
        case Lea: {
            // ModRM with mod 0 and r/m 5: [rip + disp32] in 64-bit code.
            const uint32_t modrm = i + 1;
            // The mask keeps mod and r/m and ignores the register field; four displacement bytes
            // must follow the ModRM.
            if (!Wide() || result <= 0 || modrm + 5 > length || (bytes[modrm] & 0xC7) != 0x05) return {};
            const auto displacement =
                static_cast<int32_t>(uint32_t{bytes[modrm + 1]} | (uint32_t{bytes[modrm + 2]} << 8) |
                                     (uint32_t{bytes[modrm + 3]} << 16) | (uint32_t{bytes[modrm + 4]} << 24));
            // At 0x140001000 with length 7 and displacement 0x100 the address is 0x140001107.
            return {TraitRipLea,
                    address + length + static_cast<uint64_t>(static_cast<int64_t>(displacement))};
        }
        case Group5:
            // FF with reg field 4 is jmp r/m and needs the full parse; the other FF forms get no
            // trait here.
            if (i + 1 >= length || (bytes[i + 1] & 0x38) != 0x20) return {};
            return ReadTraits(address, bytes, length, result, kind, target);
        default:
            return {};
    }
}

bool ImageFacts::Decode(uint64_t address, Instruction& out, InstructionRecord& record) const {
    // Decoding uses only the position Map gives, not the cells.
    return DecodeFresh(address, Map(address).Position, out, record);
}

// Packs an instruction into one 64-bit word, or returns nothing when a field does not fit: length
// in a byte, kind in 0..15, condition in -32..31, and a target within a signed 32-bit distance of
// the next instruction.
std::optional<uint64_t> ImageFacts::Pack(const Instruction& in) {
    uint64_t word = WordDone | WordDecodes | (uint64_t{in.Length} << 2);
    // Of the failing results, only VUDU_RESULT_NOT_DECODED can be packed, marked WordUndefined.
    if (in.Length > 255 || (in.Result < 0 && in.Result != VUDU_RESULT_NOT_DECODED)) return std::nullopt;
    if (in.Result < 0) word |= WordUndefined;
    if (static_cast<uint32_t>(in.BranchKind) > 15 || static_cast<uint32_t>(in.BranchCondition + 32) > 63)
        return std::nullopt;
    word |= static_cast<uint64_t>(in.BranchKind) << 11;
    word |= static_cast<uint64_t>(in.BranchCondition + 32) << 15;
    word |= uint64_t{in.Traits} << TraitShift;
    const bool lea = in.Traits & TraitRipLea;
    // The word has one distance field, so a branch target and a lea target cannot both be kept.
    if (in.BranchTarget != 0 && lea) return std::nullopt;
    if (in.BranchTarget != 0 || lea) {
        const uint64_t distance = (lea ? in.LeaTarget : in.BranchTarget) - (in.Address + in.Length);
        // Adding 0x80000000 tests the signed 32-bit range: a target 0x10 bytes before the next
        // instruction gives 0xFFFF...FFF0, which wraps to 0x7FFFFFF0 and fits.
        if (distance + 0x80000000u > 0xFFFFFFFFu) return std::nullopt;
        // WordHasTarget tells a branch distance from a lea distance, which TraitRipLea marks.
        word |= (in.BranchTarget != 0 ? WordHasTarget : 0) | (distance << 32);
    }
    return word;
}

ImageFacts::Page* ImageFacts::PageAt(std::unique_ptr<Page>& page) const {
    // Pages are made only when first touched, so untouched rvas cost nothing.
    if (!page) page = std::make_unique<Page>();  // zeroed
    return page.get();
}

// A cell holds the word and mark for the rva, its byte position, and how many rvas from here stay
// inside both the page and the span.
ImageFacts::Cell ImageFacts::FindCell(uint64_t address) const {
    const uint64_t distance = address - image_.ImageBase;
    if (distance > 0xFFFFFFFFu) return {};
    const auto rva = static_cast<uint32_t>(distance);
    constexpr uint32_t mask = PageMask;
    if (!spansMapped_) {
        const uint8_t* position = MapRva(image_, rva).Position;
        if (!position) return {};
        // Without the layout, pages are kept by rva page number in loosePages_ and each cell
        // covers only its own byte.
        Page* page = PageAt(loosePages_[rva >> PageBits]);
        return {&page->Words[rva & mask], &page->Marks[rva & mask], position, 1};
    }
    const Span* span = SpanOf(rva);
    if (!span) return {};
    const uint32_t offset = rva - span->Lo;
    Page* page = PageAt(pages_[span->FirstPage + (offset >> PageBits)]);
    return {&page->Words[offset & mask], &page->Marks[offset & mask],
            image_.BufferStart + span->Position + offset,
            static_cast<uint32_t>(std::min<uint64_t>((1u << PageBits) - (offset & mask), span->Hi - rva))};
}

bool ImageFacts::DecodeInto(const Cell& cell, uint64_t address, Instruction& out) const {
    InstructionRecord record;  // the decoder fills what is read
    if (!DecodeFresh(address, cell.Position, out, record)) {
        *cell.Word = WordDone;
        return false;
    }
    // A word Pack cannot hold leaves the cell as it was.
    if (const std::optional<uint64_t> packed = Pack(out)) *cell.Word = *packed;
    return true;
}

std::optional<ImageFacts::Brief> ImageFacts::PeekAfresh(const Cell& cell, uint64_t address) const {
    Instruction in;
    // Decoding again instead of unpacking the word gives the full branch and lea targets, whatever
    // Pack could keep.
    if (!Decode(cell, address, in)) return std::nullopt;
    return Brief{in.Length,          in.BranchKind,   in.Traits,   in.Result < 0,
                 in.BranchCondition, in.BranchTarget, in.LeaTarget};
}

// Returns the word stored for the address: WordDone when nothing decodes there, 0 when the word
// cannot be packed, with the cell then left as it was.
uint64_t ImageFacts::KeepFresh(const Cell& cell, uint64_t address) const {
    const uint8_t* const position = cell.Position;
    // Address 0 and positions outside the file take the general path.
    if (address == 0 || !position || position >= image_.FileEnd) [[unlikely]] {
        // DecodeFresh and Pack, as every other instruction is decoded and kept below.
        Instruction in;
        InstructionRecord record;  // the decoder fills what is read
        if (!DecodeFresh(address, position, in, record)) return *cell.Word = WordDone;
        if (const std::optional<uint64_t> packed = Pack(in)) return *cell.Word = *packed;
        return 0;
    }
    InstructionRecord record;  // the decoder fills what is read
    record.Mode = image_.Mode;
    record.CodePtr = position;
    record.BlockSize = static_cast<uint32_t>(image_.BufferEnd - position);
    record.VirtualAddress = address;
    const int32_t result = isa_ == InstructionSet::Modern ? DisasmModern(&record) : Disasm(&record);
    // The same refusals as DecodeFresh, stored as WordDone.
    if (result == VUDU_RESULT_OUT_OF_BLOCK ||
        (result > 0 && static_cast<uint32_t>(result) > static_cast<uint32_t>(image_.FileEnd - position)))
        return *cell.Word = WordDone;
    // The word Pack makes of what DecodeFresh gives, built here without the Instruction between.
    if (result < 0 && result != VUDU_RESULT_NOT_DECODED) return 0;
    const uint32_t length = result < 0 ? 1 : static_cast<uint32_t>(result);
    const int32_t kind = result < 0 ? VUDU_BRANCH_UNDEFINED : record.BranchKind;
    const uint64_t target = record.BranchTarget;
    // The same limits as Pack; a result that breaks them stores nothing and returns 0.
    if (length > 255 || static_cast<uint32_t>(kind) > 15 ||
        static_cast<uint32_t>(record.BranchCondition + 32) > 63)
        return 0;
    Traits traits = TraitsAt(address, position, length, result, kind, target);
    if (target != 0 && IsMapped(target)) traits.Bits |= TraitTargetMapped;
    uint64_t word = WordDone | WordDecodes | (uint64_t{length} << 2) | (result < 0 ? WordUndefined : 0) |
                    (static_cast<uint64_t>(kind) << 11) |
                    (static_cast<uint64_t>(record.BranchCondition + 32) << 15) |
                    (uint64_t{traits.Bits} << TraitShift);
    const bool lea = traits.Bits & TraitRipLea;
    if (target != 0 || lea) {
        // As in Pack, a branch target and a lea target cannot share the distance field.
        if (target != 0 && lea) return 0;
        const uint64_t distance = (lea ? traits.LeaTarget : target) - (address + length);
        if (distance + 0x80000000u > 0xFFFFFFFFu) return 0;
        word |= (target != 0 ? WordHasTarget : 0) | (distance << 32);
    }
    return *cell.Word = word;
}

// Returns the first mark number of a run of at most `most`; if the run would reach 0xFFFFFFFF,
// every mark in both page stores is cleared and numbering restarts at 1, so no mark left from
// before equals a new number.
uint32_t ImageFacts::BeginMarks(uint32_t most) const {
    if (uint64_t{nextMark_} + most >= 0xFFFFFFFFu) {
        for (const std::unique_ptr<Page>& page : pages_)
            if (page) std::memset(page->Marks, 0, sizeof page->Marks);
        for (const auto& [number, page] : loosePages_) std::memset(page->Marks, 0, sizeof page->Marks);
        nextMark_ = 1;
    }
    return nextMark_;
}

// The traits but TraitTargetMapped, read through the instruction's opcode and operand.
ImageFacts::Traits ImageFacts::ReadTraits(uint64_t address, const uint8_t* bytes, uint32_t length,
                                          int32_t result, int32_t kind, uint64_t target) const {
    Instruction in;
    in.Address = address;
    in.Length = length;
    in.Result = result;
    in.BranchKind = kind;
    in.BranchTarget = target;
    in.Bytes = std::span<const uint8_t>(bytes, length);
    const bool wide = Wide();
    Traits out;
    const std::optional<OpcodeBytes> op = ReadOpcode(in.Bytes, wide);
    bool slotJump = false;
    if (op) {
        // StopsExecution and IsFlagJump judge the parsed opcode, which covers forms the first-byte
        // table cannot see.
        if (StopsExecution(*op, in.Bytes)) out.Bits |= TraitStops;
        if (IsFlagJump(*op)) out.Bits |= TraitFlagJump;
        // Only a lea that decoded, in 64-bit code, with a RIP-relative operand, has a known
        // address.
        if (wide && result > 0 && !op->TwoByte && op->Opcode == 0x8D) {
            const std::optional<ModRm> rm = ReadModRm(in.Bytes, *op, true);
            if (rm && rm->RipRelative) {
                out.Bits |= TraitRipLea;
                out.LeaTarget = address + length + static_cast<uint64_t>(rm->Displacement);
            }
        }
        // FF with reg field 4 is jmp r/m, a jump through a slot; ModRmAt must lie inside the
        // instruction.
        slotJump =
            !op->TwoByte && op->Opcode == 0xFF && op->ModRmAt < length && (bytes[op->ModRmAt] & 0x38) == 0x20;
    }
    if (slotJump) out.Bits |= TraitSlotJump;
    // A slot jump or an indirect call through a fixed slot holding a listed import, such as call
    // [rip+disp] on ExitProcess's slot, gets TraitNoReturnSlot.
    if (slotJump || (kind == VUDU_BRANCH_CALL && target == 0)) {
        const std::optional<uint64_t> slot = FixedMemoryOperand(in, wide);
        const ImportSymbol* symbol = slot ? ImportAt(image_, *slot) : nullptr;
        if (symbol && NeverReturns(symbol->Name)) out.Bits |= TraitNoReturnSlot;
    }
    return out;
}

// Short labels for each start source; the function table shows as "pdata", relocations as
// "pointer" and tail jumps as "jump".
const char* StartSourceName(StartSource source) {
    switch (source) {
        case StartSource::Entry:
            return "entry";
        case StartSource::Export:
            return "export";
        case StartSource::Tls:
            return "tls";
        case StartSource::FunctionTable:
            return "pdata";
        case StartSource::Call:
            return "call";
        case StartSource::Relocation:
            return "pointer";
        case StartSource::TailJump:
            return "jump";
        case StartSource::Gap:
            return "gap";
    }
    // A value outside the enumerators gives an empty string.
    return "";
}

}  // namespace vudu::analysis
