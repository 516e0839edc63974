#include "job/parallel_reals.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <string_view>
#include <vector>

#include "text/plain_number.h"
#include "text/white_space_mask.h"

namespace tormil {
namespace {

// Below this many bytes of a window, the calling thread converts them alone:
// handing pieces out would cost more than it saves.
constexpr std::size_t kLeastWindow = std::size_t{1} << 16;
constexpr std::size_t kPiecesPerThread = 4;
constexpr std::size_t kBlock = 64;

// A share of a window that one thread converts: the bytes [first, last),
// where base[last] is white space and first is at a token boundary. Each
// piece sits on its own cache lines, since its thread writes into it while
// others write theirs.
struct alignas(64) Piece {
    std::size_t first = 0;
    std::size_t last = 0;
    std::int64_t tokens = 0;     // tokens in the piece
    std::int64_t offset = 0;     // element of its first token, were all before it plain
    std::int64_t converted = 0;  // plain numbers stored from offset on
    std::size_t after = 0;       // offset just past the last of them
    bool stopped = false;        // met a token that is not plain
};

// The white-space mask of the block at base + b, with every byte from last
// on taken as white space (the range ends there). The 64 bytes from base + b
// can be read.
inline std::uint64_t blockSpace(const char* base, std::size_t b, std::size_t last) {
    std::uint64_t space = whiteSpaceMask(base + b);
    if (last - b < kBlock) {
        space |= ~std::uint64_t{0} << (last - b);
    }
    return space;
}

// The tokens of [first, last), by the masks' count of starts: a byte that
// is not white space after one that is, or at first.
std::int64_t countTokens(const char* base, std::size_t first, std::size_t last) {
    std::int64_t n = 0;
    std::uint64_t carry = 1;
    for (std::size_t b = first; b < last; b += kBlock) {
        const std::uint64_t space = blockSpace(base, b, last);
        n += std::popcount(~space & ((space << 1) | carry));
        carry = space >> 63;
    }
    return n;
}

// The token at p the long way, out of line: rare, and a call in the loop
// below would otherwise keep its values out of registers.
[[gnu::noinline]] const char* plainNumberLongWay(const char* p, const char* limit, double& value) {
    return plainNumber(p, limit, value);
}

// Converts the plain numbers of a piece, each as fastReal converts it, into
// elements from piece.offset on, never at or past count; stops at the first
// token that is not plain. limit bounds what a conversion may look at: the
// window and the padding after it, past the white space at piece.last,
// which ends every number the piece holds. When an earlier piece stops,
// this one's offset is wrong, but everything it wrote lies past that stop,
// where the reads that follow store again.
void convertPiece(const char* base, const char* limit, Piece& piece, double* elements,
                  std::int64_t count) {
    piece.converted = 0;
    piece.after = piece.first;
    piece.stopped = false;
    const std::int64_t room = count - piece.offset;
    if (room <= 0) {
        return;
    }
    double* const out = elements + piece.offset;
    std::int64_t n = 0;
    std::size_t after = piece.first;
    // Each token's start comes from the white-space mask, a block at a time,
    // so it is known before the token before it has been converted, and
    // their conversions overlap.
    std::uint64_t carry = 1;
    for (std::size_t b = piece.first; b < piece.last; b += kBlock) {
        const std::uint64_t space = blockSpace(base, b, piece.last);
        std::uint64_t starts = ~space & ((space << 1) | carry);
        carry = space >> 63;
        for (; starts != 0; starts &= starts - 1) {
            const char* const p = base + b + static_cast<std::size_t>(std::countr_zero(starts));
            const char* next = plainNumberAhead(p, out[n]);
            if (next == nullptr) {
                next = plainNumberLongWay(p, limit, out[n]);
                if (next == nullptr) {
                    piece.stopped = true;
                    piece.converted = n;
                    piece.after = after;
                    return;
                }
            }
            after = static_cast<std::size_t>(next - base);
            if (++n == room) {
                piece.converted = n;
                piece.after = after;
                return;
            }
        }
    }
    piece.converted = n;
    piece.after = after;
}

// Calls f(p) for every p below n, each once, on whichever of the pool's
// threads takes it first.
template <class F>
void eachPiece(WorkerPool& pool, std::size_t n, const F& f) {
    std::atomic<std::size_t> next{0};
    pool.run([&](int) {
        for (std::size_t p = next.fetch_add(1, std::memory_order_relaxed); p < n;
             p = next.fetch_add(1, std::memory_order_relaxed)) {
            f(p);
        }
    });
}

// What one round over a window did: the values it stored from element e on,
// where the reader is to go on (just past the last of them, or the end of
// the range when it took every token there), and whether it ended before
// that end: at a token that is not plain, or at the last element.
struct Round {
    std::int64_t converted = 0;
    std::size_t after = 0;
    bool stopped = false;
};

// The tokens of [first, last) on the calling thread, into elements from e.
Round convertHere(const char* base, const char* limit, std::size_t first, std::size_t last,
                  double* elements, std::int64_t e, std::int64_t count) {
    Piece piece;
    piece.first = first;
    piece.last = last;
    piece.offset = e;
    convertPiece(base, limit, piece, elements, count);
    const bool full = e + piece.converted == count;
    return {piece.converted, piece.stopped || full ? piece.after : last, piece.stopped || full};
}

// The same on all of the pool's threads: split at white space into a few
// pieces per thread, handed out to whichever thread is free (so that a
// thread the machine slows down converts fewer of them); each piece's
// tokens are counted first, so that each knows where its numbers go and
// converts straight into the elements.
Round convertOnThreads(const char* base, const char* limit, std::size_t last, double* elements,
                       std::int64_t e, std::int64_t count, WorkerPool& pool,
                       std::vector<Piece>& pieces) {
    std::size_t cut = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        Piece& piece = pieces[p];
        piece.first = cut;
        if (p + 1 == pieces.size()) {
            cut = last;
        } else {
            cut = std::max(cut, last * (p + 1) / pieces.size());
            while (cut < last && !isWhiteSpace(static_cast<unsigned char>(base[cut]))) {
                ++cut;
            }
        }
        piece.last = cut;
    }
    eachPiece(pool, pieces.size(), [&](std::size_t p) {
        pieces[p].tokens = countTokens(base, pieces[p].first, pieces[p].last);
    });
    std::int64_t offset = e;
    for (Piece& piece : pieces) {
        piece.offset = offset;
        offset += piece.tokens;
    }
    eachPiece(pool, pieces.size(),
              [&](std::size_t p) { convertPiece(base, limit, pieces[p], elements, count); });
    // The values count in order, up to the first token that is not plain
    // (or the last element), where the reader is to go on.
    Round round;
    for (const Piece& piece : pieces) {
        round.converted = piece.offset + piece.converted - e;
        if (piece.converted > 0) {
            round.after = piece.after;
        }
        if (piece.stopped || piece.offset + piece.converted == count) {
            round.stopped = true;
            return round;
        }
    }
    round.after = last;
    return round;
}

}  // namespace

std::int64_t readRealsOnThreads(TextReader& reader, double& temporary, double* elements,
                                std::int64_t count, WorkerPool& pool) {
    const PartRunner parallel{pool.parts(),
                              [&pool](const std::function<void(int)>& task) { pool.run(task); }};
    std::int64_t found = 0;
    std::int64_t e = 0;
    std::vector<Piece> pieces;
    const auto readOne = [&] {
        if (reader.good()) {
            found += reader.readReal(temporary) ? 1 : 0;
        }
        elements[e++] = temporary;
    };
    while (e < count) {
        reader.fillWindow(parallel);
        // Offsets below are from the start of the unread bytes; the window
        // ends at its last white space, so no token is cut.
        const std::string_view window = reader.buffered();
        std::size_t end = window.size();
        while (end > 0 && !isWhiteSpace(static_cast<unsigned char>(window[end - 1]))) {
            --end;
        }
        if (!reader.good() || end == 0) {
            // The last token of the input, or one longer than the window, or
            // after a failure: the ordinary way.
            readOne();
            continue;
        }
        const std::size_t last = end - 1;  // white space
        const char* const base = window.data();
        const std::int64_t before = e;
        const char* const limit = base + window.size() + TextReader::kPadding;
        Round round;
        if (pool.parts() > 1 && last >= kLeastWindow &&
            count - e >= static_cast<std::int64_t>(kLeastWindow / 8)) {
            pieces.resize(static_cast<std::size_t>(pool.parts()) * kPiecesPerThread);
            round = convertOnThreads(base, limit, last, elements, e, count, pool, pieces);
        } else {
            round = convertHere(base, limit, 0, last, elements, e, count);
        }
        // Then, while a token stops the round, that one token the ordinary
        // way and the rest of the window on this thread, each restart
        // costing nothing beyond its own tokens. Without a stop, all after
        // the last number up to `last` is white space, which the next read
        // would skip anyway. The white space at `last` keeps the ordinary
        // reads inside the window, so base stays valid.
        for (;;) {
            found += round.converted;
            e += round.converted;
            if (round.converted > 0) {
                temporary = elements[e - 1];
            }
            const std::size_t at = static_cast<std::size_t>(reader.buffered().data() - base);
            reader.skip(round.after - std::min(round.after, at));
            if (!round.stopped || e == count) {
                break;
            }
            readOne();
            const std::size_t from = static_cast<std::size_t>(reader.buffered().data() - base);
            if (!reader.good() || e == count || from >= last) {
                break;
            }
            round = convertHere(base, limit, from, last, elements, e, count);
        }
        if (e == before && reader.buffered().data() == base) {
            // Nothing but white space before the window's last white space
            // (a window that ends inside a long token or at the last one):
            // the ordinary way takes it on.
            readOne();
        }
    }
    return found;
}

}  // namespace tormil
