#include "training/teacher_data.h"

#include <algorithm>
#include <vector>

#include "numeric/lane_network.h"
#include "text/texts.h"

namespace tormil {
namespace {

// The values read at a time into blocks: a part of the file as large as
// this is held in the order it is read, then laid out. Large enough that
// each part spans several of the reader's windows (its threads convert a
// window at a time), small beside the data it reads.
constexpr std::int64_t kValuesPerPart = std::int64_t{1} << 20;

// The samples of a part: a multiple of kBlockLanes, so that every part but
// the last fills whole blocks.
std::int64_t samplesPerPart(std::int64_t width) {
    const std::int64_t samples = kValuesPerPart / std::max<std::int64_t>(width, 1);
    return std::max(kBlockLanes, samples / kBlockLanes * kBlockLanes);
}

std::uint64_t arrayBytes(const NetworkShape& shape, TeacherData::Layout layout,
                         std::int64_t width) {
    const std::uint64_t samples = layout == TeacherData::Layout::blocks
                                      ? static_cast<std::uint64_t>(blockCount(shape.dataCount)) *
                                            static_cast<std::uint64_t>(kBlockLanes)
                                      : static_cast<std::uint64_t>(shape.dataCount);
    return samples * static_cast<std::uint64_t>(width) * sizeof(double);
}

}  // namespace

void TeacherData::allocate(const NetworkShape& shape, Layout layout) {
    layout_ = layout;
    samples_ = shape.dataCount;
    inputWidth_ = shape.inputUnits;
    outputWidth_ = shape.outputUnits;
    inputs_.resize(arrayBytes(shape, layout, inputWidth_) / sizeof(double));
    outputs_.resize(arrayBytes(shape, layout, outputWidth_) / sizeof(double));
}

void TeacherData::release() {
    inputs_ = {};
    outputs_ = {};
}

DataLayout TeacherData::inputLayout(const NetworkShape& shape) {
    return {shape.inputUnits, &texts::placeInput, false, shape.inputUnits, shape.outputUnits};
}

DataLayout TeacherData::outputLayout(const NetworkShape& shape) {
    // Teacher outputs outside (0, 1) are looked for too: the output units
    // are sigmoids, which never reach such a value, however long they learn.
    return {shape.outputUnits, &texts::placeOutput, true, shape.inputUnits, shape.outputUnits};
}

DataFileRead TeacherData::readInputs(const std::string& name, WorkerPool& pool) {
    return read(name, inputs_, inputLayout(shape()), pool);
}

DataFileRead TeacherData::readOutputs(const std::string& name, WorkerPool& pool) {
    return read(name, outputs_, outputLayout(shape()), pool);
}

NetworkShape TeacherData::shape() const {
    NetworkShape s;
    s.dataCount = static_cast<std::int32_t>(samples_);
    s.inputUnits = static_cast<std::int32_t>(inputWidth_);
    s.outputUnits = static_cast<std::int32_t>(outputWidth_);
    return s;
}

DataFileRead TeacherData::read(const std::string& name, DataArray& values,
                               const DataLayout& layout, WorkerPool& pool) {
    const std::int64_t width = layout.width;
    const std::int64_t needed = samples_ * width;
    DataFileReader file(name, pool, layout);
    if (layout_ == Layout::samples) {
        file.read(values.data(), needed);
        return file.finish(needed);
    }
    // A part at a time into a buffer of its own, each part laid out into its
    // blocks as soon as it is read.
    const std::int64_t partSamples = std::min(samples_, samplesPerPart(width));
    std::vector<double> part(static_cast<std::size_t>(partSamples * width));
    for (std::int64_t first = 0; first < samples_; first += partSamples) {
        const std::int64_t count = std::min(partSamples, samples_ - first);
        file.read(part.data(), count * width);
        // Laid out on the pool's threads: on a large job that is megabytes
        // of fresh memory, whose page faults one thread would take alone.
        const std::int64_t blocks = blockCount(count);
        double* const into = values.data() + first / kBlockLanes * width * kBlockLanes;
        pool.run([&](int p) {
            layOutBlockRange(part.data(), width, count, blocks * p / pool.parts(),
                             blocks * (p + 1) / pool.parts(), into);
        });
    }
    return file.finish(needed);
}

double TeacherData::at(const DataArray& values, std::int64_t width, std::int64_t s,
                       std::int64_t v) const {
    if (layout_ == Layout::samples) {
        return values[static_cast<std::size_t>(s * width + v)];
    }
    const std::int64_t block = s / kBlockLanes;
    return values[static_cast<std::size_t>((block * width + v) * kBlockLanes + s % kBlockLanes)];
}

double TeacherData::input(std::int64_t s, std::int64_t i) const {
    return at(inputs_, inputWidth_, s, i);
}

double TeacherData::target(std::int64_t s, std::int64_t k) const {
    return at(outputs_, outputWidth_, s, k);
}

std::uint64_t TeacherData::bytes(const NetworkShape& shape, Layout layout) {
    return arrayBytes(shape, layout, shape.inputUnits) + arrayBytes(shape, layout, shape.outputUnits);
}

std::uint64_t TeacherData::readingBytes(const NetworkShape& shape, Layout layout) {
    if (layout == Layout::samples) {
        return 0;
    }
    std::uint64_t bytes = 0;
    for (const std::int64_t width : {std::int64_t{shape.inputUnits}, std::int64_t{shape.outputUnits}}) {
        const std::int64_t samples = std::min<std::int64_t>(shape.dataCount, samplesPerPart(width));
        bytes = std::max(bytes, static_cast<std::uint64_t>(samples * width) * sizeof(double));
    }
    return bytes;
}

}  // namespace tormil
