#pragma once

#include "batch/batch_record.h"
#include "batch/batch_runner.h"
#include "job/job_list.h"
#include "text/console.h"

namespace tormil {

// A dry run of the batch (--check): every job of the list looked at, in
// list order, as a run would look at it, and nothing run or written, on
// console.err alone:
// - its job file read, its files checked apart (and, for a shard, against
//   the plan), the memory it would take, the directories its outputs go in,
//   and every data file it reads that exists (teacher files, weights file,
//   input data) read through, each once for the whole batch, with every
//   error and warning that running it would give, as the run gives them;
// - a file that an earlier job of the list writes is said to be one
//   ("確認：JOBの「FILE」は先のジョブ「EARLIER」が書くファイルです（今の内容は確
//   認しません）。"), not read, and not missed; a job file that one writes,
//   the same, its settings unchecked;
// - a job that reads a file that an earlier job which would fail (or not
//   run) writes would not run: "確認：JOB　ジョブ「EARLIER」が書くはずだった
//   「FILE」を読むため、実行されません。";
// - with --resume, a job that the record shows done, its files unchanged and
//   none of them written by an earlier job, is said to be skipped, and as
//   it writes nothing, the jobs after it read its files as they are now;
// - after the messages of a job that would fail, "確認：JOBは実行すると失敗し
//   ます。", and of one that would warn, "確認：JOBは警告付きで実行できます。";
//   at the end, the count of the jobs that would run, warn, fail and not run.
// Data files that are not regular files (a FIFO, a device) are not read, so
// that the run still gets what they give. Files are told apart by their
// stable keys (system/file_keys.h), so a sweep of 10^4 jobs over a few data
// files is checked in a fraction of a second per thousand jobs.
// Returns the exit status: 1 when a job would fail or not run, 0 otherwise.
int checkJobs(Console& console, JobList& list, const BatchRun& batch,
              const BatchRecording& recording);

}  // namespace tormil
