#include "patcher/zip/ItemData.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "patcher/zip/PatchPackage.h"
#include "platform/FileStream.h"

namespace zqm {

namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::size_t kChunk = 16384;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct InflateEnd {
    void operator()(z_stream* s) const { inflateEnd(s); }
};

// The compressed bytes of the item, piece by piece.
class CompressedInput {
public:
    CompressedInput(std::FILE* file, std::uint64_t size) : m_file(file), m_left(size) {}
    // Reads the next piece into m_buffer; false at the end or on a short read.
    bool Next(std::size_t& got) {
        got = 0;
        if (m_left == 0) return false;
        const std::size_t want = std::size_t(std::min<std::uint64_t>(m_left, kChunk));
        got = std::fread(m_buffer, 1, want, m_file);
        m_left -= got;
        m_short = got != want;
        return got > 0;
    }
    unsigned char* Data() { return m_buffer; }
    bool Short() const { return m_short; }

private:
    std::FILE* m_file;
    std::uint64_t m_left;
    bool m_short = false;
    unsigned char m_buffer[kChunk];
};

int Stored(CompressedInput& input, const ItemLayout& item, const ItemDataSink& sink, uLong& crc,
           std::uint64_t& total) {
    if (item.compressedSize != item.uncompressedSize) return kPackageSizeMismatch;
    std::size_t got = 0;
    while (input.Next(got)) {
        crc = crc32(crc, input.Data(), uInt(got));
        total += got;
        if (!sink(input.Data(), got)) return kPackageWriteFailed;
    }
    return input.Short() ? kPackageSizeMismatch : kPackageOk;
}

int Deflated(CompressedInput& input, const ItemLayout& item, const ItemDataSink& sink, uLong& crc,
             std::uint64_t& total) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return kPackageReadFailed;
    std::unique_ptr<z_stream, InflateEnd> guard(&stream);
    unsigned char out[kChunk];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            std::size_t got = 0;
            if (!input.Next(got)) return input.Short() ? kPackageSizeMismatch : kPackageReadFailed;
            stream.next_in = input.Data();
            stream.avail_in = uInt(got);
        }
        stream.next_out = out;
        stream.avail_out = uInt(sizeof out);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return kPackageReadFailed;
        const std::size_t n = sizeof out - stream.avail_out;
        if (n > item.uncompressedSize - total) return kPackageSizeMismatch;
        crc = crc32(crc, out, uInt(n));
        total += n;
        if (n > 0 && !sink(out, n)) return kPackageWriteFailed;
    }
    return kPackageOk;
}

// zlib counts in 32-bit pieces.
constexpr std::uint64_t kMaxPiece = 1u << 30;

uInt Piece(std::uint64_t left) { return uInt(std::min(left, kMaxPiece)); }

}  // namespace

int InflateItemData(const unsigned char* in, const ItemLayout& item, unsigned char* out,
                    InflateStream& inflater) {
    if (item.method == kStored) {
        if (item.compressedSize != item.uncompressedSize) return kPackageSizeMismatch;
        if (in != out && item.uncompressedSize > 0) std::copy(in, in + item.uncompressedSize, out);
    } else if (item.method == kDeflated) {
        z_stream* state = inflater.Reset();
        if (state == nullptr) return kPackageReadFailed;
        z_stream& stream = *state;
        std::uint64_t inLeft = item.compressedSize;
        std::uint64_t outLeft = item.uncompressedSize;
        stream.next_in = const_cast<unsigned char*>(in);
        stream.next_out = out;
        unsigned char spill = 0;  // one byte past the declared size tells a lie
        bool spilling = false;
        for (;;) {
            if (stream.avail_in == 0) {
                stream.avail_in = Piece(inLeft);
                inLeft -= stream.avail_in;
            }
            if (stream.avail_out == 0) {
                if (outLeft == 0) {
                    spilling = true;
                    stream.next_out = &spill;
                    stream.avail_out = 1;
                } else {
                    stream.avail_out = Piece(outLeft);
                    outLeft -= stream.avail_out;
                }
            }
            const int status = inflate(state, Z_NO_FLUSH);
            if (spilling && stream.avail_out == 0) return kPackageSizeMismatch;
            if (status == Z_STREAM_END) break;
            if (status == Z_BUF_ERROR && stream.avail_in == 0 && inLeft == 0)
                return kPackageReadFailed;  // the compressed data ends inside the stream
            if (status != Z_OK && status != Z_BUF_ERROR) return kPackageReadFailed;
        }
        if (!spilling && (outLeft != 0 || stream.avail_out != 0)) return kPackageSizeMismatch;
    } else {
        return kPackageUnsupported;
    }
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint64_t at = 0; at < item.uncompressedSize;) {
        const uInt n = Piece(item.uncompressedSize - at);
        crc = crc32(crc, out + at, n);
        at += n;
    }
    return crc == item.crc ? kPackageOk : kPackageCrcFailed;
}

int ReadItemData(const std::string& path, const ItemLayout& item, const ItemDataSink& sink) {
    if (!item.localRead) return kPackageDamaged;
    if (item.method != kStored && item.method != kDeflated) return kPackageUnsupported;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file || !platform::SeekStream(file.get(), item.dataOffset)) return kPackageReadFailed;
    auto input = std::make_unique<CompressedInput>(file.get(), item.compressedSize);
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t total = 0;
    const int result = item.method == kStored ? Stored(*input, item, sink, crc, total)
                                              : Deflated(*input, item, sink, crc, total);
    if (result != kPackageOk) return result;
    if (total != item.uncompressedSize) return kPackageSizeMismatch;
    return crc == item.crc ? kPackageOk : kPackageCrcFailed;
}

}  // namespace zqm
