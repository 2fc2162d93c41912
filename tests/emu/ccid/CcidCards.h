#pragma once
// Smart cards for the emulated CCID reader, written from the card's side of
// ISO/IEC 7816: an APDU in, reply data and the status word SW1 SW2 out.
//
// T0Card answers as a T=0 card does when it cannot hand its data over at
// once: READ BINARY with the wrong Le gets 6C and the right length, and GET
// DATA announces its data with 61 xx, to be fetched with GET RESPONSE in
// pieces of at most `chunk` bytes. ScriptedCard answers from a list.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ccidemu {

using Bytes = std::vector<uint8_t>;

class Card {
public:
    virtual ~Card() = default;
    // The answer to reset.
    virtual Bytes atr() const = 0;
    // One APDU: reply data followed by SW1 SW2.
    virtual Bytes process(const Bytes& apdu) = 0;
    // The card is powered off (or the reader reset).
    virtual void powerOff() {}
};

// An answer to reset of a T=0 card (direct convention, historical bytes
// "VTCARD").
Bytes defaultAtr();

class T0Card : public Card {
public:
    explicit T0Card(Bytes atr = defaultAtr());

    // The file READ BINARY (00 B0 P1 P2 Le) reads from offset P1P2.
    void setFile(Bytes contents);
    // The data object GET DATA (00 CA P1 P2 [Le]) answers, whatever its tag;
    // announced and handed over at most `chunk` (1 to 256) bytes at a time.
    void setObject(Bytes data, size_t chunk = 256);

    Bytes atr() const override;
    Bytes process(const Bytes& apdu) override;
    void powerOff() override;

    // Every APDU the card got, in order.
    std::vector<Bytes> log() const;

private:
    Bytes announce();  // 61 xx or 90 00 for what is left to fetch

    mutable std::mutex m_mutex;
    const Bytes m_atr;
    Bytes m_file;
    Bytes m_object;
    size_t m_chunk = 256;
    Bytes m_pending;  // what GET RESPONSE hands over next
    std::vector<Bytes> m_log;
};

class ScriptedCard : public Card {
public:
    // The replies of the first APDUs, in order. Once they run out the card
    // answers the last one again when repeatLast is set, else 6F 00.
    explicit ScriptedCard(std::vector<Bytes> replies, bool repeatLast = false, Bytes atr = defaultAtr());

    Bytes atr() const override;
    Bytes process(const Bytes& apdu) override;

    std::vector<Bytes> log() const;

private:
    mutable std::mutex m_mutex;
    const Bytes m_atr;
    const std::vector<Bytes> m_replies;
    const bool m_repeatLast;
    size_t m_next = 0;
    std::vector<Bytes> m_log;
};

}  // namespace ccidemu
