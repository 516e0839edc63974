#pragma once

#include <cstdint>

#include "job/data_file.h"
#include "numeric/data_array.h"
#include "numeric/network.h"
#include "parallel/worker_pool.h"

namespace tormil {

// The teacher inputs and outputs of a training job, held once, in the
// layout that its engine reads:
// - samples: sample after sample (dataCount x inputUnits, and dataCount x
//   outputUnits), as the data files give them; the reference engine's;
// - blocks: kBlockLanes samples at a time, value v of lane l of a block at
//   v * kBlockLanes + l (see numeric/lane_network.h), the lanes after the
//   last sample 0.0; the fast engine's, which reads it in every
//   measurement.
// The fast engine would otherwise hold the data twice, once as read and
// once laid out; read straight into blocks, a part of the file at a time,
// it holds no more than the reference engine does.
class TeacherData {
  public:
    enum class Layout { samples, blocks };

    // Sizes both arrays for the shape (left unset: reading fills them).
    // Throws std::bad_alloc when memory runs out.
    void allocate(const NetworkShape& shape, Layout layout);
    void release();

    Layout layout() const { return layout_; }
    const double* inputs() const { return inputs_.data(); }
    const double* outputs() const { return outputs_.data(); }

    // Fills the inputs from a data file, then the outputs from another, each
    // through its own one temporary, so that a file that runs short repeats
    // its last value to the end whatever the layout. The values are checked
    // as they are read (the outputs for values outside (0, 1) too), their
    // places given as sample and unit.
    DataFileRead readInputs(const std::string& name, WorkerPool& pool);
    DataFileRead readOutputs(const std::string& name, WorkerPool& pool);
    // How each file's values are laid out and checked, for a job of the
    // shape: a sample a row, the outputs looked at for values outside (0, 1).
    static DataLayout inputLayout(const NetworkShape& shape);
    static DataLayout outputLayout(const NetworkShape& shape);

    // Value i of sample s's inputs, and k of its targets.
    double input(std::int64_t s, std::int64_t i) const;
    double target(std::int64_t s, std::int64_t k) const;

    // The bytes allocate() takes for the shape, and the bytes reading into
    // blocks takes besides, for a part of the file at a time.
    static std::uint64_t bytes(const NetworkShape& shape, Layout layout);
    static std::uint64_t readingBytes(const NetworkShape& shape, Layout layout);

  private:
    // The counts it was allocated for (no hidden units).
    NetworkShape shape() const;
    DataFileRead read(const std::string& name, DataArray& values, const DataLayout& layout,
                      WorkerPool& pool);
    double at(const DataArray& values, std::int64_t width, std::int64_t s, std::int64_t v) const;

    Layout layout_ = Layout::samples;
    std::int64_t samples_ = 0;
    std::int64_t inputWidth_ = 0;
    std::int64_t outputWidth_ = 0;
    DataArray inputs_;
    DataArray outputs_;
};

}  // namespace tormil
