// Opens the main window with a sample page and leaves it idle for N seconds,
// then prints the frames it ran; "hidden" as second argument hides it from
// the second frame on.
#include <chrono>
#include <ctime>
#include <string_view>
#include <cstdio>
#include <cstdlib>

#include "app/frame/frame_opengl.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"

int main(int argc, char** argv) {
    using namespace kantar;
    using Clock = std::chrono::steady_clock;
    // atof gives 0 for text that is not a number. The window then closes on its first frame,
    // because elapsed >= 0 holds at once.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const bool hidden = argc > 2 && std::string_view(argv[2]) == "hidden";
    WindowOptions options = main_window_options();
    // With no ini path the toolkit keeps no layout file, so one run's window positions never reach
    // the next.
    options.ini_path.reset();
    std::uint64_t frames = 0;
    Clock::time_point start;
    std::clock_t cpu_start = 0;
    FrameHooks hooks;
    hooks.create = [&](FrameSetup& setup) {
        ThemeOptions theme;
        theme.texture_loader = setup.textures;
        apply_theme(setup.context, theme);
    };
    hooks.update = [&](Frame& frame) {
        // Wall and CPU clocks start at the first update, not at process start, so opening the
        // window stays out of the printed figures.
        if (frames++ == 0) {
            start = Clock::now();
            cpu_start = std::clock();
        }
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(220, display.y));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, kWhite);
        ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_brand_image(32.0f);
        nav_item("Canlı izleme", true, NavIcon::Live);
        nav_item("Kayıtlar", false, NavIcon::Logs);
        nav_item("Ayarlar", false, NavIcon::Settings);
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::SetNextWindowPos(ImVec2(240, 20));
        ImGui::SetNextWindowSize(ImVec2(display.x - 260, display.y - 40));
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
        semibold_text("Canlı izleme", 23.0f);
        card("Tartım değeri", "Son geçerli ölçüm", [] {
            ImGui::PushFont(theme_font(FontFamily::WeightDigits, 72.0f));
            ImGui::TextUnformatted("12540");
            ImGui::PopFont();
            status_badge("Güncel", BadgeTone::Success);
        });
        ImGui::End();
        // The window hides once, in frame 2, and the loop keeps running. The counts then show what
        // a hidden window costs.
        if (hidden && frame.number() == 2) frame.hide();
        // Each frame asks for the next one 100 ms later, so an idle run shows about ten frames a
        // second.
        frame.request_repaint_after(std::chrono::milliseconds(100));
        // start was set in frame 0, so this closes after the requested seconds from the first
        // frame.
        if (std::chrono::duration<double>(Clock::now() - start).count() >= seconds) frame.close();
    };
    auto result = run_opengl_window(options, hooks);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // std::clock is this process's CPU time. For example, 0.6 s of CPU over 30 s elapsed prints
    // cpu_share=2.0%.
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    std::printf("frames=%llu seconds=%.2f fps=%.2f cpu_seconds=%.2f cpu_share=%.1f%%\n",
                static_cast<unsigned long long>(frames), elapsed, frames / elapsed, cpu, 100.0 * cpu / elapsed);
    return 0;
}
