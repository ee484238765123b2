// The relaunch's argument list and the renderer settings a choice gives.
#include <gtest/gtest.h>

#include "runtime/gui_launch.hpp"
#include "runtime/renderer_run.hpp"

namespace kantar {
namespace {

// fallback_arguments drops each exact "--renderer" together with the argument after it, and each
// exact "--graphics-fallback". For example, in {"--graphics-fallback", "--renderer",
// "--graphics-fallback", "k"} the first flag goes, "--renderer" takes the second flag as its
// value, and only "k" is left.
TEST(FallbackArguments, DropsEveryRendererWithItsValueAndEveryFallbackFlag) {
    struct Case {
        ArgumentList in, out;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--renderer", "opengl"}, {}},
        {{"a", "--renderer", "opengl", "--tray", "--graphics-fallback", "b"}, {"a", "--tray", "b"}},
        // The argument after "--renderer" goes whatever it is, an option too.
        {{"--renderer", "--tray", "--test-profile"}, {"--test-profile"}},
        {{"--renderer"}, {}},
        {{"x", "--renderer"}, {"x"}},
        {{"--renderer", "auto", "--renderer", "software", "z"}, {"z"}},
        {{"--graphics-fallback", "--graphics-fallback", "--tray"}, {"--tray"}},
        // Whole arguments only; bytes that are no valid text stay as they are.
        {{"--renderer=opengl", "--Renderer", "x", "\xff\xfe"}, {"--renderer=opengl", "--Renderer", "x", "\xff\xfe"}},
        {{"--graphics-fallback", "--renderer", "--graphics-fallback", "k"}, {"k"}},
    };
    // The trace prints the input list, so a failing row can be told apart from the others.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(fallback_arguments(c.in), c.out);
    }
}

// Auto and OpenGl give the OpenGL framework renderer. Direct3d and Software give the Gpu renderer,
// and only Software also sets an adapter selector.
TEST(RendererSettings, ChoiceGivesRendererAndAdapterSelector) {
    struct Case {
        RendererChoice choice;
        FrameworkRenderer renderer;
        bool warp_selector;
    };
    for (const auto& c : {Case{RendererChoice::Auto, FrameworkRenderer::OpenGl, false},
                          Case{RendererChoice::OpenGl, FrameworkRenderer::OpenGl, false},
                          Case{RendererChoice::Direct3d, FrameworkRenderer::Gpu, false},
                          Case{RendererChoice::Software, FrameworkRenderer::Gpu, true}}) {
        SCOPED_TRACE(renderer_name(c.choice));
        GuiOptions o;
        // A previous software setting must not linger.
        o.adapter_selector = &select_warp_adapter;
        // Each row starts from the state that Software leaves, so a passing row shows that
        // apply_renderer_options resets both fields rather than only adding to them.
        o.renderer = FrameworkRenderer::Gpu;
        apply_renderer_options(o, c.choice);
        EXPECT_EQ(o.renderer, c.renderer);
        EXPECT_EQ(static_cast<bool>(o.adapter_selector), c.warp_selector);
        if (c.warp_selector) {
            const std::vector<GpuAdapter> list = {{"gpu", "DiscreteGpu", "", "", true},
                                                  {"llvmpipe", "Cpu", "", "", true}};
            // Given a discrete GPU and then a CPU adapter, the selector picks index 1, the first
            // CPU adapter that can present.
            auto picked = o.adapter_selector(list, true);
            ASSERT_TRUE(picked);
            EXPECT_EQ(*picked, 1u);
        }
    }
}

// select_warp_adapter returns the index of the first adapter of type "Cpu" that can present. When
// no surface is asked for, presenting is not checked, so cpu0 at index 1 wins. An empty list, or
// one with no fitting adapter, gives the WARP error text.
TEST(WarpAdapter, FirstCpuAdapterThatCanPresentElseTheMessage) {
    const GpuAdapter gpu{"gpu", "DiscreteGpu", "", "", true};
    const GpuAdapter cpu_no_present{"cpu0", "Cpu", "", "", false};
    const GpuAdapter cpu{"cpu1", "Cpu", "", "", true};
    struct Case {
        std::vector<GpuAdapter> list;
        bool surface;
        std::optional<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {{}, true, std::nullopt},
        {{gpu}, true, std::nullopt},
        {{gpu, cpu_no_present, cpu}, true, 2},
        {{gpu, cpu_no_present, cpu}, false, 1},  // no surface: presenting is not asked
        {{cpu_no_present}, true, std::nullopt},
    };
    // The trace carries the row index, because the rows hold adapters with no printer.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto r = select_warp_adapter(cases[i].list, cases[i].surface);
        if (cases[i].expected) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, *cases[i].expected);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Windows yazılımsal Direct3D görüntüleyicisi (WARP) kullanılamıyor.");
        }
    }
}

// The selected renderer is set once per process, so the unset rows come first.
TEST(ConfiguredRenderer, SelectionElseTheRendererOptionWithErrorsAsAuto) {
    struct Case {
        ArgumentList args;
        RendererChoice expected;
        FrameworkRenderer renderer;
    };
    // The first "--renderer" value wins, as in the software-then-opengl row. Values are matched
    // exactly, so "Auto", a value that looks like an option, a missing value and the "=" form all
    // fall back to Auto.
    const std::vector<Case> unset = {
        {{}, RendererChoice::Auto, FrameworkRenderer::OpenGl},
        {{"--renderer", "software"}, RendererChoice::Software, FrameworkRenderer::Gpu},
        {{"--renderer", std::string(renderer_name(RendererChoice::Direct3d))},
         RendererChoice::Direct3d,
         FrameworkRenderer::Gpu},
        {{"--renderer", "software", "--renderer", "opengl"}, RendererChoice::Software, FrameworkRenderer::Gpu},
        // Invalid or missing values were reported before; OpenGL here.
        {{"--renderer", "Auto"}, RendererChoice::Auto, FrameworkRenderer::OpenGl},
        {{"--renderer", "-x"}, RendererChoice::Auto, FrameworkRenderer::OpenGl},
        {{"--renderer"}, RendererChoice::Auto, FrameworkRenderer::OpenGl},
        {{"--renderer", "--tray"}, RendererChoice::Auto, FrameworkRenderer::OpenGl},
        {{"--renderer=software"}, RendererChoice::Auto, FrameworkRenderer::OpenGl},
    };
    // The selection is process-wide, so nothing may have set it before these rows run.
    ASSERT_FALSE(selected_renderer());
    for (const auto& c : unset) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        GuiOptions o;
        EXPECT_EQ(configured_renderer(o, c.args), c.expected);
        EXPECT_EQ(o.renderer, c.renderer);
    }

    set_selected_renderer(RendererChoice::Direct3d);
    set_selected_renderer(RendererChoice::OpenGl);  // the first value stays
    ASSERT_EQ(selected_renderer(), RendererChoice::Direct3d);
    // Once a renderer is selected, it overrides the arguments. Direct3d gives Gpu without a
    // selector even when the arguments ask for software.
    for (const ArgumentList& args : {ArgumentList{}, ArgumentList{"--renderer", "software"}}) {
        GuiOptions o;
        EXPECT_EQ(configured_renderer(o, args), RendererChoice::Direct3d);
        EXPECT_EQ(o.renderer, FrameworkRenderer::Gpu);
        EXPECT_FALSE(o.adapter_selector);
    }
}

// A relaunch is allowed only while the application has not been created, and then only for Auto or
// when an exact "--graphics-fallback" argument is present. "--graphics-fallback=1" does not count.
TEST(RelaunchAllowed, OnlyBeforeTheAppExistsAndOnlyForAutoOrTheFallbackFlag) {
    struct Case {
        bool created;
        RendererChoice requested;
        ArgumentList args;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {false, RendererChoice::Auto, {}, true},
        {false, RendererChoice::OpenGl, {"--renderer", "opengl", "--graphics-fallback"}, true},
        {false, RendererChoice::Software, {"--graphics-fallback", "--renderer", "software"}, true},
        {false, RendererChoice::OpenGl, {"--renderer", "opengl"}, false},
        {false, RendererChoice::Direct3d, {"--graphics-fallback=1"}, false},
        // Once the creator ran (a panic in a frame), never.
        {true, RendererChoice::Auto, {}, false},
        {true, RendererChoice::OpenGl, {"--graphics-fallback"}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(relaunch_allowed(cases[i].created, cases[i].requested, cases[i].args), cases[i].allowed);
    }
}

// The expected platform text is fixed at linux and x86_64, so this test assumes a build for that
// target.
TEST(StartingLine, NamesTheRendererAndTheOperatingSystemFamily) {
    EXPECT_EQ(starting_line(RendererChoice::OpenGl),
              "Başlatılıyor; renderer=opengl; işletim sistemi=linux; mimari=x86_64");
    EXPECT_EQ(starting_line(RendererChoice::Software),
              "Başlatılıyor; renderer=software; işletim sistemi=linux; mimari=x86_64");
}

}  // namespace
}  // namespace kantar
