// Figures for the context: building it, one access check, and serving the script bundle.
#include <benchmark/benchmark.h>

#include "veltrane/app_context.hpp"

namespace {

using namespace veltrane;

void BM_BuildAppContext(benchmark::State& state) {
  for (auto _ : state) {
    AppContext ctx = build_app_context();
    benchmark::DoNotOptimize(ctx);
  }
}
BENCHMARK(BM_BuildAppContext)->Unit(benchmark::kMillisecond);

void BM_AccessCheck(benchmark::State& state) {
  const AppContext ctx = build_app_context();
  const CallContext caller{"main", "main", true, "http://veltrane.localhost/index.html"};
  for (auto _ : state) {
    auto r = ctx.access.check("plugin:fs|write_text_file", caller);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_AccessCheck)->Unit(benchmark::kNanosecond);

void BM_AccessRefusal(benchmark::State& state) {
  const AppContext ctx = build_app_context();
  const CallContext caller{"main", "main", true, "http://veltrane.localhost/index.html"};
  for (auto _ : state) {
    auto r = ctx.access.check("plugin:window|close", caller);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_AccessRefusal)->Unit(benchmark::kMicrosecond);

// The largest file of the page build: its script bundle.
void BM_GetScriptBundle(benchmark::State& state) {
  const AppContext ctx = build_app_context();
  std::string key;
  std::size_t largest = 0;
  ctx.assets->iter([&](std::string_view k, std::span<const std::uint8_t> bytes) {
    if (k.ends_with(".js") && bytes.size() > largest) {
      largest = bytes.size();
      key = std::string(k);
    }
  });
  if (key.empty()) {
    state.SkipWithError("the page build holds no script");
    return;
  }
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = ctx.assets->get(key);
    size = bytes ? bytes->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel(key + ", " + std::to_string(largest) + " -> " + std::to_string(size) + " bytes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_GetScriptBundle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
