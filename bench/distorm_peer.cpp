// diStorm3: the text API, distorm_decode. It decodes a batch of instructions per call (its batch
// is its way of sweeping a buffer; it asks for room for at least 15) and writes bytes it cannot
// decode as a one-byte "DB" entry, so its sweep steps as the others do.
#include <distorm3/distorm.h>

#include "peer.h"

namespace vudu::bench {
namespace {

class DistormPeer final : public Peer {
  public:
    explicit DistormPeer(uint32_t mode) : type_(mode == 64 ? Decode64Bits : Decode32Bits) {}

    Totals Sweep(const CodeSection& section) override {
        Totals totals;
        const uint8_t* bytes = section.Bytes.data();
        const size_t size = section.Bytes.size();
        size_t position = 0;
        while (position < size) {
            unsigned int used = 0;
            distorm_decode(section.Address + position, bytes + position, static_cast<int>(size - position),
                           type_, batch_, kBatch, &used);
            if (used == 0) {  // not expected; keeps the sweep moving whatever the library does
                ++position;
                continue;
            }
            for (unsigned int i = 0; i < used; ++i) {
                const _DecodedInst& one = batch_[i];
                totals.Checksum += one.mnemonic.p[0] + one.operands.p[0];
                totals.Instructions +=
                    !(one.mnemonic.length == 2 && one.mnemonic.p[0] == 'D' && one.mnemonic.p[1] == 'B');
                position += one.size;
            }
        }
        return totals;
    }

  private:
    static constexpr unsigned int kBatch = 64;
    _DecodeType type_;
    _DecodedInst batch_[kBatch];
};

}  // namespace

std::unique_ptr<Peer> MakeDistormPeer(uint32_t mode) { return std::make_unique<DistormPeer>(mode); }

}  // namespace vudu::bench
