// The two bit spaces of instrument settings. A logger's whole snapshot numbers its settings one
// way (SnapshotMask: DeviceInfo::presentMask, DeviceSettings), the instrument family captured one
// command per setting another (InstrumentMask: InstrumentSettings::settingsMask). A mask is a
// 64-bit word, so that either space can grow past the 32 settings it first had (the update
// record keeps the word in 16 hexadecimal digits and still reads the 8 of its earlier format).
// Several bits share a value across the two spaces
// (0x2 is the serial number in both, 0x8 traits in one and the language in the other), so each
// space has a type of its own: a bit of one space cannot be put into a mask of the other.
#pragma once

#include <bit>
#include <cstdint>
#include <ostream>

template <typename Space>
class BitMask {
public:
    constexpr BitMask() = default;
    using Word = uint64_t;
    constexpr explicit BitMask(Word bits) : bits_(bits) {}

    // Every bit of the word: a mask that asks for whatever there is.
    static constexpr BitMask All() { return BitMask(~Word{0}); }

    // The raw word, for files, records and log lines.
    constexpr Word bits() const { return bits_; }
    // The word for a log line's "%llX".
    constexpr unsigned long long hex() const { return bits_; }
    constexpr bool any() const { return bits_ != 0; }
    constexpr bool none() const { return bits_ == 0; }
    constexpr explicit operator bool() const { return bits_ != 0; }
    // True when every bit of other is set here (other must not be empty).
    constexpr bool has(BitMask other) const {
        return other.bits_ != 0 && (bits_ & other.bits_) == other.bits_;
    }
    // True when any bit of other is set here.
    constexpr bool hasAny(BitMask other) const { return (bits_ & other.bits_) != 0; }
    constexpr int count() const { return std::popcount(bits_); }
    constexpr bool single() const { return std::has_single_bit(bits_); }

    friend constexpr BitMask operator|(BitMask a, BitMask b) { return BitMask(a.bits_ | b.bits_); }
    friend constexpr BitMask operator&(BitMask a, BitMask b) { return BitMask(a.bits_ & b.bits_); }
    friend constexpr BitMask operator~(BitMask a) { return BitMask(~a.bits_); }
    constexpr BitMask& operator|=(BitMask b) { bits_ |= b.bits_; return *this; }
    constexpr BitMask& operator&=(BitMask b) { bits_ &= b.bits_; return *this; }
    friend constexpr bool operator==(BitMask, BitMask) = default;

    friend std::ostream& operator<<(std::ostream& out, BitMask m) {
        const auto flags = out.flags();
        out << "0x" << std::hex << std::uppercase << m.bits_;
        out.flags(flags);
        return out;
    }

private:
    Word bits_ = 0;
};

using SnapshotMask = BitMask<struct SnapshotSpace>;
using InstrumentMask = BitMask<struct InstrumentSpace>;

// Settings mask of the logger snapshot: the request and result of DeviceSettings and the
// numbering of DeviceInfo::presentMask.
inline constexpr SnapshotMask kSetName{0x1};
inline constexpr SnapshotMask kSetSerialNumber{0x2};
inline constexpr SnapshotMask kSetIdentity{0x4};          // identification; read only
inline constexpr SnapshotMask kSetTraits{0x8};
inline constexpr SnapshotMask kSetInterval{0x10};
inline constexpr SnapshotMask kSetPorts{0x20};
inline constexpr SnapshotMask kSetPadc{0x40};
inline constexpr SnapshotMask kSetDeviceId{0x80};
inline constexpr SnapshotMask kSetDataParameter{0x100};
inline constexpr SnapshotMask kSetRadioMode{0x200};
inline constexpr SnapshotMask kSetRadioChannel{0x400};
inline constexpr SnapshotMask kSetRadioSubchannel{0x800};
inline constexpr SnapshotMask kSetRadioVersion{0x1000};   // read only
inline constexpr SnapshotMask kSetDepths{0x2000};
inline constexpr SnapshotMask kSetSite{0x4000};
inline constexpr SnapshotMask kSetLatitude{0x8000};
inline constexpr SnapshotMask kSetLongitude{0x10000};
inline constexpr SnapshotMask kSetTimeZone{0x20000};
inline constexpr SnapshotMask kSetApn{0x40000};
inline constexpr SnapshotMask kSetApnUser{0x80000};
inline constexpr SnapshotMask kSetApnPassword{0x100000};
inline constexpr SnapshotMask kSetHost{0x200000};
inline constexpr SnapshotMask kSetAuthKey{0x400000};
inline constexpr SnapshotMask kSetIpPort{0x800000};
inline constexpr SnapshotMask kSetReportMode{0x1000000};
inline constexpr SnapshotMask kSetAdc30{0x2000000};
inline constexpr SnapshotMask kSetAdc15{0x4000000};
inline constexpr SnapshotMask kSetBuildText{0x8000000};
inline constexpr SnapshotMask kSetRadio = kSetRadioChannel | kSetRadioSubchannel | kSetRadioVersion;

// One bit per setting of the instrument family.
inline constexpr InstrumentMask kInstName{0x1};
inline constexpr InstrumentMask kInstSerial{0x2};
inline constexpr InstrumentMask kInstP3Group{0x4};        // p3, p5, lwidth, ltemp, current
inline constexpr InstrumentMask kInstLanguage{0x8};
inline constexpr InstrumentMask kInstContrast{0x10};
inline constexpr InstrumentMask kInstFvals{0x20};
inline constexpr InstrumentMask kInstUvals{0x40};         // "pvuser" on some families
inline constexpr InstrumentMask kInstUnits{0x80};
inline constexpr InstrumentMask kInstAdc{0x100};
inline constexpr InstrumentMask kInstInterval{0x200};     // read, but the instruments take no new value
inline constexpr InstrumentMask kInstAdccal{0x400};
inline constexpr InstrumentMask kInstConfig{0x800};
inline constexpr InstrumentMask kInstWtoffset{0x1000};
inline constexpr InstrumentMask kInstP1offset{0x2000};
inline constexpr InstrumentMask kInstAuto{0x4000};
inline constexpr InstrumentMask kInstUsage{0x8000};
// The Pelmar Nova's sensor type: read before the update sets it to 0, written back last.
inline constexpr InstrumentMask kInstSensorType{0x10000};
inline constexpr InstrumentMask kInstWtfactory{0x20000};
inline constexpr InstrumentMask kInstAdc15{0x40000};
inline constexpr InstrumentMask kInstAdc30{0x80000};
inline constexpr InstrumentMask kInstSample{0x100000};
inline constexpr InstrumentMask kInstCalRecords{0x200000};
inline constexpr InstrumentMask kInstPGroup{0x400000};    // "-p"; the Vireo also "-pv" and "-c76"
inline constexpr InstrumentMask kInstPcUnits{0x800000};
inline constexpr InstrumentMask kInstLocation{0x1000000};
inline constexpr InstrumentMask kInstChai{0x2000000};
inline constexpr InstrumentMask kInstExtCal{0x4000000};
inline constexpr InstrumentMask kInstUserRecords{0x8000000};
inline constexpr InstrumentMask kInstEquationRecords{0x10000000};
inline constexpr InstrumentMask kInstTadj{0x20000000};
inline constexpr InstrumentMask kInstHadjTau{0x40000000};
inline constexpr InstrumentMask kInstSys{0x80000000};
