// The cost per pixel of mapping a row's bytes to pixels and packing the
// pixels into the bytes of a raw PPM row.
#include <benchmark/benchmark.h>

#include <vector>

#include "convert/img_convert.hpp"
#include "ombrix/ombrix.hpp"

namespace {

// Times mapping and packing apart and then together, so that the combined figures can be set
// against their parts. Each benchmark builds a fixture of the width under test before its timed
// loop, which keeps allocation and filling out of the figures, and reuses those buffers in every
// iteration. Data goes from bytes through row to packed.
struct row_fixture {
    std::vector<unsigned char> bytes;
    std::vector<ombrix_pixel> row;
    std::vector<unsigned char> packed;
    ombrix_pixel colormap[colormap_entries + 1] = {};

    // cols must not be negative: the cast to size_t would turn it into a huge size.
    explicit row_fixture(int cols)
        : bytes(static_cast<size_t>(cols)), row(static_cast<size_t>(cols)),
          packed(3 * static_cast<size_t>(cols)) {
        // Bytes that jump around the colormap, as a picture's would.
        for (size_t j = 0; j < bytes.size(); ++j)
            bytes[j] = static_cast<unsigned char>(j * 167 + j / 7);
        // Entry 40 gets 40, 215 and 24 (280 & 255). The extra last entry is not filled here and
        // stays zero.
        for (uint32_t i = 0; i < colormap_entries; ++i)
            colormap[i] = ombrix_pixel{i, 255 - i, (i * 7) & 255};
    }
};

// Called after the timed loop, when the iteration count is final: 1000 iterations of 64 pixels
// count as 64000 items.
void per_pixel(benchmark::State &state, int cols) {
    state.SetItemsProcessed(state.iterations() * cols);
}

void map_gray_row(benchmark::State &state) {
    int cols = static_cast<int>(state.range(0));
    row_fixture f(cols);
    for (auto _ : state) {
        ombrix_gray_row(f.row.data(), f.bytes.data(), f.bytes.size());
        // Together these two make the compiler treat the row as read, so it cannot drop the stores
        // being timed.
        benchmark::DoNotOptimize(f.row.data());
        benchmark::ClobberMemory();
    }
    per_pixel(state, cols);
}

void map_colormap_row(benchmark::State &state) {
    int cols = static_cast<int>(state.range(0));
    row_fixture f(cols);
    for (auto _ : state) {
        map_colormap(f.row.data(), f.bytes.data(), f.bytes.size(), f.colormap);
        benchmark::DoNotOptimize(f.row.data());
        benchmark::ClobberMemory();
    }
    per_pixel(state, cols);
}

void pack_row(benchmark::State &state) {
    int cols = static_cast<int>(state.range(0));
    row_fixture f(cols);
    // Mapped once, outside the timing, so that the loop measures packing alone, on varied pixels.
    map_colormap(f.row.data(), f.bytes.data(), f.bytes.size(), f.colormap);
    for (auto _ : state) {
        ombrix_pack_row(f.packed.data(), f.row.data(), cols);
        benchmark::DoNotOptimize(f.packed.data());
        benchmark::ClobberMemory();
    }
    per_pixel(state, cols);
}

// What a row of the conversion costs before it is written.
void map_and_pack_gray(benchmark::State &state) {
    int cols = static_cast<int>(state.range(0));
    row_fixture f(cols);
    for (auto _ : state) {
        ombrix_gray_row(f.row.data(), f.bytes.data(), f.bytes.size());
        ombrix_pack_row(f.packed.data(), f.row.data(), cols);
        benchmark::DoNotOptimize(f.packed.data());
        benchmark::ClobberMemory();
    }
    per_pixel(state, cols);
}

void map_and_pack_colormap(benchmark::State &state) {
    int cols = static_cast<int>(state.range(0));
    row_fixture f(cols);
    for (auto _ : state) {
        map_colormap(f.row.data(), f.bytes.data(), f.bytes.size(), f.colormap);
        ombrix_pack_row(f.packed.data(), f.row.data(), cols);
        benchmark::DoNotOptimize(f.packed.data());
        benchmark::ClobberMemory();
    }
    per_pixel(state, cols);
}

// The widths of the pipeline's workloads.
void widths(benchmark::internal::Benchmark *b) {
    // Each Arg is a separate run, whose value the benchmarks read as state.range(0).
    b->Arg(64)->Arg(4096)->Arg(9999);
}

} // namespace

BENCHMARK(map_gray_row)->Apply(widths);
BENCHMARK(map_colormap_row)->Apply(widths);
BENCHMARK(pack_row)->Apply(widths);
BENCHMARK(map_and_pack_gray)->Apply(widths);
BENCHMARK(map_and_pack_colormap)->Apply(widths);

BENCHMARK_MAIN();
