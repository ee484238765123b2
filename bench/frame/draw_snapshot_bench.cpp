// What telling an unchanged frame costs: the full comparison of a frame's
// draw data with the last presented one, and the copy taken when it changed,
// for a window about as busy as the program's (side panel with 32 scale
// cards, a page of texts and frames).
#include <benchmark/benchmark.h>

#include <cstdio>

#include <imgui.h>

#include "app/frame/draw_snapshot.hpp"

namespace {

class BusyFrame {
public:
    BusyFrame() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(980, 720);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        for (int i = 0; i < 3; ++i) render();  // windows settle
    }
    ~BusyFrame() { ImGui::DestroyContext(context_); }

    const ImDrawData& render() {
        ImGui::GetIO().DeltaTime = 0.1f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(220, 720));
        ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration);
        char text[64];
        for (int i = 1; i <= 32; ++i) {
            std::snprintf(text, sizeof text, "Kantar %d", i);
            ImGui::Selectable(text, i == 1);
            ImGui::Text("%d kg  Bağlı", 12540 + i);
        }
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(230, 10));
        ImGui::SetNextWindowSize(ImVec2(740, 700));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        for (int i = 0; i < 40; ++i) {
            ImGui::Text("Olay %d: seri bağlantı açıldı; paket doğrulandı", i);
            if (i % 8 == 0) ImGui::Button("Kaydet ve uygula");
        }
        ImGui::End();
        ImGui::Render();
        return *ImGui::GetDrawData();
    }

private:
    ImGuiContext* context_;
};

void set_counters(benchmark::State& state, const ImDrawData& data) {
    state.counters["vertices"] = data.TotalVtxCount;
    state.counters["indices"] = data.TotalIdxCount;
}

void BM_CompareUnchangedFrame(benchmark::State& state) {
    BusyFrame frame;
    const ImDrawData& data = frame.render();
    kantar::DrawSnapshot shown;
    shown.store(data);
    for (auto _ : state) benchmark::DoNotOptimize(shown.same_as(data));
    if (!shown.same_as(data)) state.SkipWithError("an unchanged frame compared unequal");
    set_counters(state, data);
}
BENCHMARK(BM_CompareUnchangedFrame);

void BM_StoreChangedFrame(benchmark::State& state) {
    BusyFrame frame;
    const ImDrawData& data = frame.render();
    kantar::DrawSnapshot shown;
    for (auto _ : state) {
        shown.store(data);
        benchmark::ClobberMemory();
    }
    set_counters(state, data);
}
BENCHMARK(BM_StoreChangedFrame);

// The toolkit's own frame of the same window, for scale.
void BM_BuildTheFrameItself(benchmark::State& state) {
    BusyFrame frame;
    for (auto _ : state) benchmark::DoNotOptimize(frame.render().TotalVtxCount);
}
BENCHMARK(BM_BuildTheFrameItself);

}  // namespace
