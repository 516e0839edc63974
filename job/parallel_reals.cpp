#include "job/parallel_reals.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <vector>

#include "text/plain_number.h"

namespace tormil {
namespace {

// Below this many bytes of a window, or where lines are short, one thread
// reads the ordinary way.
constexpr std::size_t kLeastWindow = std::size_t{1} << 16;
constexpr std::size_t kPiecesPerThread = 4;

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

// The tokens of [first, last): bytes that are not white space and follow
// white space or start the range. Written without branches over neighbouring
// pairs of bytes so that the compiler can take many bytes at a time.
std::int64_t countTokens(const char* first, const char* last) {
    if (first == last) {
        return 0;
    }
    const auto space = [](char c) -> unsigned {
        const auto u = static_cast<unsigned char>(c);
        return static_cast<unsigned>(static_cast<unsigned char>(u - 0x09) < 5) |
               static_cast<unsigned>(u == ' ');
    };
    std::int64_t n = space(*first) ^ 1u;
    const std::size_t size = static_cast<std::size_t>(last - first);
    // Counted in 32-bit blocks, which vectorise better than one 64-bit sum.
    for (std::size_t block = 1; block < size;) {
        const std::size_t end = std::min(size, block + (std::size_t{1} << 20));
        std::uint32_t starts = 0;
        for (std::size_t i = block; i < end; ++i) {
            starts += space(first[i - 1]) & (space(first[i]) ^ 1u);
        }
        n += starts;
        block = end;
    }
    return n;
}

// Converts the plain numbers of a piece, each as fastReal converts it, into
// elements from piece.offset on, never at or past count; stops at the first
// token that is not plain. When an earlier piece stops, this one's offset is
// wrong, but everything it wrote lies past that stop, where the reads that
// follow store again.
void convertPiece(const char* base, Piece& piece, double* elements, std::int64_t count) {
    piece.converted = 0;
    piece.after = piece.first;
    piece.stopped = false;
    const std::int64_t room = count - piece.offset;
    if (room <= 0) {
        return;
    }
    const char* p = base + piece.first;
    const char* const last = base + piece.last;
    double* out = elements + piece.offset;
    std::int64_t n = 0;
    const char* end = p;  // just past the last number stored
    for (;;) {
        while (p < last && isWhiteSpace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (p >= last || n == room) {
            break;
        }
        // The white space at last is within the range, so a number that
        // reaches it is still taken.
        const char* const next = plainNumber(p, last + 1, out[n]);
        if (next == nullptr) {
            piece.stopped = true;
            break;
        }
        ++n;
        p = next;
        end = p;
    }
    piece.converted = n;
    piece.after = static_cast<std::size_t>(end - base);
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

}  // namespace

std::int64_t readRealsOnThreads(TextReader& reader, double& temporary, double* elements,
                                std::int64_t count, WorkerPool& pool) {
    const PartRunner parallel{pool.parts(),
                              [&pool](const std::function<void(int)>& task) { pool.run(task); }};
    std::int64_t found = 0;
    std::int64_t e = 0;
    std::vector<Piece> pieces(static_cast<std::size_t>(pool.parts()) * kPiecesPerThread);
    while (e < count) {
        reader.fillWindow(parallel);
        // Offsets below are from the start of the unread bytes; the window
        // ends at its last white space, so no token is cut.
        const std::string_view window = reader.buffered();
        std::size_t end = window.size();
        while (end > 0 && !isWhiteSpace(static_cast<unsigned char>(window[end - 1]))) {
            --end;
        }
        if (!reader.good() || end <= kLeastWindow) {
            // Near the end, after a failure, or where lines are short: one
            // read the ordinary way.
            if (reader.good()) {
                found += reader.readReal(temporary) ? 1 : 0;
            }
            elements[e++] = temporary;
            continue;
        }
        const std::size_t last = end - 1;  // white space
        const char* const base = window.data();
        // Split at white space into a few pieces per thread, handed out to
        // whichever thread is free, so that a thread the machine slows down
        // converts fewer of them.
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
        // Count first, so that each piece knows where its numbers go and
        // converts straight into the elements.
        eachPiece(pool, pieces.size(), [&](std::size_t p) {
            pieces[p].tokens = countTokens(base + pieces[p].first, base + pieces[p].last);
        });
        std::int64_t offset = e;
        for (Piece& piece : pieces) {
            piece.offset = offset;
            offset += piece.tokens;
        }
        eachPiece(pool, pieces.size(),
                  [&](std::size_t p) { convertPiece(base, pieces[p], elements, count); });
        // Take the values in order, up to the first token that is not plain;
        // that one is read the ordinary way in the next round.
        std::size_t after = 0;
        bool stopped = false;
        const std::int64_t before = e;
        for (const Piece& piece : pieces) {
            e = piece.offset + piece.converted;
            if (piece.converted > 0) {
                after = piece.after;
            }
            if (piece.stopped || e == count) {
                stopped = true;
                break;
            }
        }
        found += e - before;
        if (e > before) {
            temporary = elements[e - 1];
        }
        // Without a stop, all after the last number up to `last` is white
        // space, which the next read would skip anyway.
        reader.skip(stopped ? after : last);
        // The token that stopped the round, and the rest of the window, are
        // read the ordinary way: a file with many such tokens (plus signs,
        // say) would otherwise have the whole window counted again for each
        // of them. The next window is tried on the threads again. The white
        // space at `last` keeps these reads inside the window, so base stays
        // valid.
        while (stopped && e < count && reader.good() && reader.buffered().data() < base + last) {
            found += reader.readReal(temporary) ? 1 : 0;
            elements[e++] = temporary;
        }
    }
    return found;
}

}  // namespace tormil
