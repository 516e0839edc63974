#pragma once

#include <optional>
#include <string>

#include "batch/job_resume.h"
#include "record/record_writer.h"
#include "text/console.h"

namespace tormil {

// A lock held on an open file until this object goes (system/file_lock.h).
class HeldLock {
  public:
    HeldLock() = default;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    HeldLock& operator=(HeldLock&& other) noexcept;
    ~HeldLock();
    void hold(int fd);

  private:
    int fd_ = -1;
};

// Locks shard K's list file (written by --split) for this run: 0, or 2
// after one line on console.err when another process runs the shard now
// ("tormil: 分割 K/N は別のプロセスが実行中です（「LIST」がロックされています）。").
// A file system without locks, or a list that cannot be opened for
// writing, gives a warning on console.err and no lock; the run goes on.
int lockShard(Console& console, const std::string& listFile, int shard, int shards,
              HeldLock& lock);

// Opens and locks the record file (and, for --resume, reads it first):
// 0, or 2 after one line on console.err when it cannot be opened or read,
// or another process holds it now.
int openRecord(Console& console, const std::string& file, bool resuming,
               std::optional<RecordWriter>& record, ResumeRecord& resume);

// Reads the record file for --resume without opening it for writing or
// locking it, for a run that writes nothing (--check): 0, or 2 after one
// line on console.err when it exists but cannot be read.
int readRecord(Console& console, const std::string& file, ResumeRecord& resume);

}  // namespace tormil
