/*
 * Writes a shard plan as a text file and reads back the part that one shard needs. The sections
 * have a fixed order: head, directory rows, the runs of each shard, then the files of each shard.
 * ShardPart::read follows that order, keeps the rows and its own shard's runs, and remembers where
 * the file sections begin. Later, expect and check turn local names into keys spelled as in the
 * plan, and lookUp scans those sections for other shards that use the same files, gathering what
 * it finds in uses_. A change of layout has to be made on the writing and the reading side alike.
 */
#include "shard/plan_file.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>

#include "system/file_open.h"
#include "system/file_replace.h"
#include "system/path_name.h"

namespace tormil {
namespace {

// The reader compares the whole first line with this, so a file that begins in any other way is
// malformed.
constexpr const char* kMagic = "tormil shard plan\t1";

// Keeps a path from adding a field or a line to the plan. The backslash is doubled so that a name
// holding a real backslash and a 't' does not come back as a tab.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and stays as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        // A character other than t, n or r stands for itself, which also turns a doubled backslash
        // back into one.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

const char* modeWord(BatchKind kind) {
    return kind == BatchKind::training ? "train" : "evaluate";
}

// The fields of a line, split at tabs.
std::vector<std::string_view> fields(std::string_view line) {
    // The views point into the caller's line. The readers below reuse one string for every line,
    // so a result has to be used before the next line is read.
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) {
            return out;
        }
        line.remove_prefix(tab + 1);
    }
}

// The text has to be a number from end to end: an empty text, "3x" or a value too large for T is
// refused, and so is a minus sign when T is unsigned.
template <class T>
bool number(std::string_view text, T& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Reads a file a line at a time, without its line break.
class Lines {
  public:
    // Takes over the file, which the destructor closes; the caller must not close it too.
    explicit Lines(std::FILE* file) : file_(file) {}
    ~Lines() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    // A copy would close the same file a second time.
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    bool next(std::string& line) {
        line.clear();
        char chunk[4096];
        // fgets hands over at most 4095 characters at a time, so a longer line is put together
        // from several chunks and is complete only once a chunk ends in a line break.
        while (std::fgets(chunk, sizeof chunk, file_) != nullptr) {
            line += chunk;
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return true;
            }
        }
        // A last line without a line break still counts. False means the end or a read error,
        // which failed() tells apart.
        return !line.empty();
    }
    // An offset from tell() is used again on a later opening of the same plan: read takes it and
    // lookUp seeks to it.
    long long tell() const { return std::ftell(file_); }
    bool seek(long long at) { return std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0; }
    bool failed() const { return std::ferror(file_) != 0; }

  private:
    std::FILE* file_;
};

}  // namespace

std::string planFileName(const std::string& listFile) {
    const std::size_t leafStart = listFile.size() - splitPathName(listFile).leaf.size();
    std::size_t dot = listFile.find_last_of('.');
    // Only a dot after the first character of the leaf starts an extension. "d/list.txt" gives
    // "d/list.shard-plan.txt", but "a.d/list" gives "a.d/list.shard-plan" and ".list" gives
    // ".list.shard-plan".
    if (dot == std::string::npos || dot <= leafStart) {
        dot = listFile.size();
    }
    return listFile.substr(0, dot) + ".shard-plan" + listFile.substr(dot);
}

int writePlanFile(const std::string& name, const ShardPlan& plan, BatchKind kind,
                  const std::string& listFile, const Digest& listDigest) {
    // A replacement that goes before it is complete leaves the file as it
    // was.
    Replacement replacement;
    int error = 0;
    std::FILE* file = replacement.create(name, error, WriteMode::text);
    if (file == nullptr) {
        return error;
    }
    bool written = true;
    std::string text;
    // Handed on whenever a piece has grown.
    const auto flush = [&](bool always) {
        if (always || text.size() > (1u << 16)) {
            // Once a write fails, written stays false and later pieces are not tried. The text is
            // cleared either way, so it does not go on growing.
            written = written && std::fwrite(text.data(), 1, text.size(), file) == text.size();
            text.clear();
        }
    };
    const FileKeys& keys = *plan.keys;
    text = kMagic;
    text += "\nversion\t" TORMIL_VERSION "\nmode\t";
    text += modeWord(kind);
    text += "\nshards\t" + std::to_string(plan.shards);
    text += "\nlist\t" + escaped(listFile);
    text += "\nlist-xxh3\t" + listDigest.text();
    // Two numbers share this line. The reader asks only that the key be there and does not parse
    // them.
    text += "\njobs\t" + std::to_string(plan.jobs) + "\t" + std::to_string(plan.entries);
    text += "\ndirectories\t" + std::to_string(keys.directoryCount()) + "\n";
    // The row number d is what the file lines further down cite as their directory, so the rows
    // have to be written in the order of the directory numbers.
    for (std::uint32_t d = 0; d < keys.directoryCount(); ++d) {
        const FileKeys::Directory& directory = keys.directory(d);
        text += std::to_string(d);
        text += '\t';
        if (directory.identity.known) {
            text += std::to_string(directory.identity.device);
            text += '\t';
            text += std::to_string(directory.identity.file);
        } else {
            // Two dashes keep the row at the five fields that the reader insists on.
            text += "-\t-";
        }
        text += directory.identity.foldsCase ? "\t1\t" : "\t0\t";
        text += escaped(directory.path);
        text += '\n';
        flush(false);
    }
    for (std::int32_t k = 0; k < plan.shards; ++k) {
        const ShardShare share = plan.share(k);
        // The count goes first, so a reader knows how many lines to pass over to reach the next
        // shard's section.
        text += "runs\t" + std::to_string(k) + "\t" + std::to_string(share.runs.size()) + "\t" +
                costText(share.cost) + "\n";
        for (const PlannedRun& run : share.runs) {
            text += std::to_string(run.position);
            text += '\t';
            text += std::to_string(run.runs);
            text += '\n';
            flush(false);
        }
    }
    for (std::int32_t k = 0; k < plan.shards; ++k) {
        // A shard beyond the end of shares gets an empty section, so that each shard still has
        // one. The reference binds to a temporary, which lives until the end of this turn of the
        // loop.
        const ShardShare& share = k < static_cast<std::int32_t>(plan.shares.size())
                                      ? plan.shares[k]
                                      : ShardShare{};
        // Written wins: a file a shard both reads and writes is listed once.
        std::vector<std::pair<std::uint32_t, char>> files;
        for (const std::uint32_t f : share.writes) {
            files.emplace_back(f, 'w');
        }
        for (const std::uint32_t f : share.reads) {
            // The binary search relies on share.writes being sorted. With writes {5} and reads {2,
            // 5}, file 5 is listed as 'w' and only file 2 as 'r'.
            if (!std::binary_search(share.writes.begin(), share.writes.end(), f)) {
                files.emplace_back(f, 'r');
            }
        }
        text += "files\t" + std::to_string(k) + "\t" + std::to_string(files.size()) + "\n";
        for (const auto& [f, how] : files) {
            text += how;
            text += '\t';
            text += std::to_string(keys.directoryOf(f));
            text += '\t';
            text += escaped(keys.leafOf(f));
            text += '\n';
            flush(false);
        }
    }
    // lookUp passes over this line because its second character is not a tab.
    text += "end\n";
    flush(true);
    if (!written || std::ferror(file) != 0) {
        // errno is taken before fclose can change it.
        error = errno != 0 ? errno : EIO;
        std::fclose(file);
        return error;
    }
    // Closing hands over what the stream still buffers, so a full disk may show up only here.
    if (std::fclose(file) != 0) {
        return errno != 0 ? errno : EIO;
    }
    // The order matters: the stream is closed first, and complete is tried only when flush has
    // succeeded.
    return replacement.flush(error) && replacement.complete(error) ? 0 : error;
}

ShardPart ShardPart::read(const std::string& planFile, BatchKind kind, const Digest& listDigest,
                          std::int32_t shard, std::int32_t shards, PlanProblem& problem,
                          int& error, std::int32_t& plannedShards) {
    ShardPart part;
    part.planFile_ = planFile;
    part.shard_ = shard;
    plannedShards = 0;
    error = 0;
    std::FILE* file = openWithoutWaiting(planFile, OpenFor::reading, error);
    if (file == nullptr) {
        problem = PlanProblem::notRead;
        return part;
    }
    // From here on lines owns the file and closes it on every return.
    Lines lines(file);
    std::string line;
    // Set ahead of the parsing, so that each early return below reports a malformed plan unless it
    // names another problem first.
    problem = PlanProblem::malformed;
    // The head: every key once, in order.
    const auto field = [&](std::string_view key, std::string_view& value) {
        if (!lines.next(line)) {
            return false;
        }
        const std::vector<std::string_view> f = fields(line);
        // Asking for two fields ensures that a tab follows the key, so the substr below starts
        // within the line.
        if (f.size() < 2 || f[0] != key) {
            return false;
        }
        // Everything after the key's tab, further tabs included: "jobs\t5\t3" gives "5\t3". The
        // view is good only until the next line is read.
        value = std::string_view(line).substr(key.size() + 1);
        return true;
    };
    std::string_view value;
    if (!lines.next(line) || line != kMagic || !field("version", value)) {
        return part;
    }
    if (!field("mode", value)) {
        return part;
    }
    // Compared now, because the next call of field overwrites the line that value points into. The
    // result is reported further down, after the list has been checked.
    const bool sameMode = value == modeWord(kind);
    // plannedShards is an output as well, so the caller has the plan's own count even when the
    // result is otherShards.
    if (!field("shards", value) || !number(value, plannedShards) || plannedShards < 1) {
        return part;
    }
    // The list's name is read past and only its digest is compared, so the same list under another
    // name still matches.
    if (!field("list", value) || !field("list-xxh3", value)) {
        return part;
    }
    const std::optional<Digest> digest = parseDigest(value);
    if (!digest) {
        return part;
    }
    if (!field("jobs", value) || !field("directories", value)) {
        return part;
    }
    std::uint32_t directories = 0;
    if (!number(value, directories)) {
        return part;
    }
    // These three checks run in a fixed order once the head has parsed. A plan made for another
    // list and another mode is reported as otherList.
    if (*digest != listDigest) {
        problem = PlanProblem::otherList;
        return part;
    }
    if (!sameMode) {
        problem = PlanProblem::otherMode;
        return part;
    }
    if (plannedShards != shards) {
        problem = PlanProblem::otherShards;
        return part;
    }
    part.rows_.reserve(directories);
    for (std::uint32_t d = 0; d < directories; ++d) {
        if (!lines.next(line)) {
            return part;
        }
        const std::vector<std::string_view> f = fields(line);
        std::uint32_t index = 0;
        // Rows have to be numbered 0, 1, 2 and so on, since the number serves as the index into
        // rows_ and as the first part of a key.
        if (f.size() != 5 || !number(f[0], index) || index != d) {
            return part;
        }
        Row row;
        row.known = f[1] != "-";
        if (row.known && (!number(f[1], row.device) || !number(f[2], row.file))) {
            return part;
        }
        row.path = unescaped(f[4]);
        // A row is entered in one index only: by file number when its identity is known, by path
        // when it is not. planDirectories chooses between them in the same way.
        if (row.known) {
            part.rowsByFile_.emplace(row.file, d);
        } else {
            part.rowsByPath_.emplace(row.path, d);
        }
        part.rows_.push_back(std::move(row));
    }
    for (std::int32_t k = 0; k < plannedShards; ++k) {
        std::size_t count = 0;
        if (!lines.next(line)) {
            return part;
        }
        const std::vector<std::string_view> f = fields(line);
        std::int32_t index = -1;
        if (f.size() != 4 || f[0] != "runs" || !number(f[1], index) || index != k ||
            !number(f[2], count)) {
            return part;
        }
        if (k == shard) {
            // The cost, for the shard's line on standard error.
            Cost cost;
            // The cost is built up digit by digit with the Cost functions: "120" goes through 1,
            // 12 and 120. Any other character makes the plan malformed.
            for (const char c : f[3]) {
                if (c < '0' || c > '9') {
                    return part;
                }
                cost = addCosts(multiplyCost(cost, 10), Cost{0, static_cast<std::uint64_t>(c - '0')});
            }
            part.cost_ = cost;
        }
        for (std::size_t j = 0; j < count; ++j) {
            if (!lines.next(line)) {
                return part;
            }
            // Another shard's lines still have to be read to reach the next section, but what they
            // hold is not checked.
            if (k != shard) {
                continue;
            }
            const std::vector<std::string_view> r = fields(line);
            PlannedRun run;
            // Positions and run counts start from 1, so a zero or a negative number is malformed.
            if (r.size() != 2 || !number(r[0], run.position) || !number(r[1], run.runs) ||
                run.position < 1 || run.runs < 1) {
                return part;
            }
            part.runs_.push_back(run);
        }
    }
    // The last run line has just been read, so this is the start of the first "files" line.
    // Reading anything more before this call would make lookUp miss entries.
    part.filesAt_ = lines.tell();
    problem = lines.failed() ? PlanProblem::notRead : PlanProblem::none;
    return part;
}

const std::vector<std::uint32_t>& ShardPart::planDirectories(std::uint32_t d) {
    // The answer is worked out once for each local directory. An empty one is kept too, so a
    // directory that the plan does not have is not searched for again.
    const auto [at, added] = directoryMatches_.try_emplace(d);
    if (!added) {
        return at->second;
    }
    const FileKeys::Directory& local = keys_.directory(d);
    if (local.identity.known) {
        const auto [from, to] = rowsByFile_.equal_range(local.identity.file);
        for (auto it = from; it != to; ++it) {
            const Row& row = rows_[it->second];
            // An equal file number is not enough by itself: the device or the path has to agree
            // too. Several rows can pass, and all of them are kept.
            if (row.device == local.identity.device || row.path == local.path) {
                at->second.push_back(it->second);
            }
        }
    } else if (const auto row = rowsByPath_.find(local.path); row != rowsByPath_.end()) {
        // Without an identity only the path can match, and only against rows that have no identity
        // either.
        at->second.push_back(row->second);
    }
    return at->second;
}

std::vector<std::string> ShardPart::planKeys(const std::string& name) {
    const std::uint32_t n = keys_.number(name);
    keys_.followLink(n);
    const std::uint32_t f = keys_.file(n);
    std::vector<std::string> out;
    for (const std::uint32_t row : planDirectories(keys_.directoryOf(f))) {
        // Spelled just as writePlanFile writes a file line after its first two characters, for
        // example "3\tdata.bin", so keys can be compared without unescaping. A name whose
        // directory matches no row gets no key and so cannot conflict.
        out.push_back(std::to_string(row) + "\t" + escaped(keys_.leafOf(f)));
    }
    return out;
}

void ShardPart::lookUp(const std::vector<std::string>& keys) {
    bool any = false;
    for (const std::string& key : keys) {
        Use& use = uses_[key];
        // The plan is scanned again only when at least one key is new; keys that have been looked
        // up before are answered from uses_.
        any = any || !use.looked;
        use.looked = true;
    }
    if (!any) {
        return;
    }
    int error = 0;
    std::FILE* file = openWithoutWaiting(planFile_, OpenFor::reading, error);
    if (file == nullptr) {
        return;
    }
    Lines lines(file);
    if (!lines.seek(filesAt_)) {
        return;
    }
    std::string line;
    // Holds the shard of the last "files" line seen, to which the lines after it belong.
    std::int32_t shard = -1;
    while (lines.next(line)) {
        if (line.rfind("files\t", 0) == 0) {
            const std::vector<std::string_view> f = fields(line);
            if (f.size() != 3 || !number(f[1], shard)) {
                return;
            }
            continue;
        }
        // This shard's own entries are left out, since a shard does not conflict with itself.
        if (line.size() < 2 || line[1] != '\t' || shard == shard_) {
            continue;
        }
        // Drops the letter and the tab: "w\t3\tdata.bin" is looked up as "3\tdata.bin".
        const auto at = uses_.find(line.substr(2));
        if (at == uses_.end()) {
            continue;
        }
        Use& use = at->second;
        if (line[0] == 'w') {
            // Bit 2 stands for written and bit 1 for read, and a file can have both. Only the
            // first shard found is kept for each, so a second scan over the same entries changes
            // nothing.
            use.how |= 2;
            if (use.writtenBy < 0) {
                use.writtenBy = shard;
            }
        } else {
            use.how |= 1;
            if (use.readBy < 0) {
                use.readBy = shard;
            }
        }
    }
}

// Gathers the keys of all the jobs for a single scan. A later check on the same names then finds
// them looked up and does not read the plan again; without this call, check does its own scan.
void ShardPart::expect(const std::vector<JobFiles>& jobs) {
    std::vector<std::string> keys;
    for (const JobFiles& files : jobs) {
        for (const auto* list : {&files.reads, &files.writes}) {
            for (const std::string& name : *list) {
                for (std::string& key : planKeys(name)) {
                    keys.push_back(std::move(key));
                }
            }
        }
    }
    lookUp(keys);
}

ShardPart::Conflict ShardPart::check(const JobFiles& files) {
    // The pointers refer to the names in files, which outlives this call. Reads are entered before
    // writes, and the loop below depends on that.
    std::vector<std::pair<const std::string*, std::vector<std::string>>> named;
    std::vector<std::string> all;
    for (const auto* list : {&files.reads, &files.writes}) {
        for (const std::string& name : *list) {
            named.emplace_back(&name, planKeys(name));
            all.insert(all.end(), named.back().second.begin(), named.back().second.end());
        }
    }
    lookUp(all);
    for (std::size_t i = 0; i < named.size(); ++i) {
        // With two reads and one write, indexes 0 and 1 are reads and index 2 is the write.
        const bool writes = i >= files.reads.size();
        for (const std::string& key : named[i].second) {
            const Use& use = uses_[key];
            // Another shard's write conflicts with a read and a write alike, whereas another
            // shard's read matters only if this job writes the file. Two reads never conflict. The
            // first conflict found is returned.
            if (use.how & 2) {
                return {*named[i].first, use.writtenBy};
            }
            if (writes && (use.how & 1)) {
                return {*named[i].first, use.readBy};
            }
        }
    }
    return {};
}

}  // namespace tormil
