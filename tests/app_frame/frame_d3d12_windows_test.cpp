// The Direct3D 12 frame on the system's DXGI adapters: the adapter list, the
// renderer's device, queue and swapchain on a GLFW window with a clear,
// present, readback and resize, and the whole window through run_gpu_window.
// What the toolkit draws through the DX12 backend is not asserted (under wine
// vkd3d on lavapipe loses every one of its draws); the clear colour is ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "app/frame/frame_d3d12_windows.hpp"
#include "app/frame/frame_glfw.hpp"
#include "app/frame/frame_gpu.hpp"
#include "support/device_loss_rig.hpp"
#include "support/renderer_contract.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using namespace d3d12_detail;

using testing::kGpuDeviceTypes;
constexpr std::string_view kWarpSkip = "EnumWarpAdapter returns E_NOTIMPL (wine has no WARP adapter)";

using testing::under_wine;
bool has_display() { return testing::windows_can_be_shown(); }

// The adapters as the window's start enumerates them, what its selector is given.
std::vector<GpuAdapter> infos(const std::vector<Candidate>& candidates) {
    std::vector<GpuAdapter> list;
    for (const Candidate& c : candidates) list.push_back(c.info);
    return list;
}

TEST(D3d12Adapters, ListedWithTheirDxgiFacts) {
    // wine makes no DXGI factory without a display (DXGI_ERROR_UNSUPPORTED).
    if (!has_display()) GTEST_SKIP() << "no display";
    auto adapters = list_gpu_adapters();
    ASSERT_TRUE(adapters) << adapters.error();
    ASSERT_FALSE(adapters->empty());
    for (const GpuAdapter& a : *adapters) {
        SCOPED_TRACE(a.name);
        EXPECT_TRUE(kGpuDeviceTypes.contains(a.device_type)) << a.device_type;
        EXPECT_FALSE(a.name.empty());
        EXPECT_TRUE(a.driver_info.starts_with("vendor=0x")) << a.driver_info;
        EXPECT_NE(a.driver_info.find("; dedicated_memory_mib="), std::string::npos) << a.driver_info;
        EXPECT_FALSE(a.can_present);  // no window asked
        std::cout << "adapter: " << a.name << " / " << a.device_type << " / " << a.driver << " / " << a.driver_info
                  << "\n";
    }
    if (under_wine()) {
        // wine's made-up adapter: an NVIDIA card without the software flag
        // (on lavapipe its memory is the CPU's, so integrated).
        const GpuAdapter& first = adapters->front();
        EXPECT_EQ(first.name, "NVIDIA GeForce GTX 470");
        EXPECT_TRUE(first.driver_info.starts_with("vendor=0x10de; device=0x")) << first.driver_info;
        EXPECT_NE(first.device_type, "Cpu");
        EXPECT_NE(first.device_type, "Other");
    }

    auto factory = create_factory();
    ASSERT_TRUE(factory) << factory.error();
    auto with_window = enumerate_adapters(factory->Get(), true);
    ASSERT_TRUE(with_window) << with_window.error();
    ASSERT_EQ(with_window->size(), adapters->size());
    auto chosen = select_default_adapter(infos(*with_window), true);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_TRUE((*with_window)[*chosen].info.can_present);
}

TEST(D3d12Adapters, NoAdapterThatCanPresentIsAStartError) {
    std::vector<GpuAdapter> list(2);
    list[0].device_type = "DiscreteGpu";
    list[1].device_type = "Cpu";
    auto chosen = select_default_adapter(list, true);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), "Direct3D 12 görüntüleyicisi başlatılamadı: pencereye çizebilen bir Direct3D 12 aygıtı yok");
}

TEST(D3d12Adapters, WarpIsListedOnceAsTheCpuAdapter) {
    // wine makes no DXGI factory without a display (DXGI_ERROR_UNSUPPORTED).
    if (!has_display()) GTEST_SKIP() << "no display";
    auto factory = create_factory();
    ASSERT_TRUE(factory) << factory.error();
    auto listed = enumerate_adapters(factory->Get(), true);
    ASSERT_TRUE(listed) << listed.error();
    const std::vector<GpuAdapter> adapters = infos(*listed);
    auto warp = warp_adapter(factory->Get());
    if (!warp) {
        ASSERT_EQ(warp.error(), E_NOTIMPL) << result_text(warp.error());
        // Without WARP the software choice finds nothing to run on.
        EXPECT_FALSE(first_cpu_adapter(adapters, true)) << "a software flag on a listed adapter";
        GTEST_SKIP() << kWarpSkip;
    }
    DXGI_ADAPTER_DESC1 desc{};
    ASSERT_TRUE(SUCCEEDED((*warp)->GetDesc1(&desc)));
    const auto same = [&](const Candidate& c) {
        return c.luid.LowPart == desc.AdapterLuid.LowPart && c.luid.HighPart == desc.AdapterLuid.HighPart;
    };
    EXPECT_EQ(std::count_if(listed->begin(), listed->end(), same), 1);
    auto cpu = first_cpu_adapter(adapters, true);
    ASSERT_TRUE(cpu);
    EXPECT_TRUE(adapters[*cpu].can_present);
}

// A GLFW window without a client API, as the frame opens it.
class D3d12WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "no display";
        frame_detail::hold_window_system_libraries();
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        glfw_ = true;
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window_ = glfwCreateWindow(320, 240, "PAVRON D3D12", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        hwnd_ = glfwGetWin32Window(window_);
        ASSERT_NE(hwnd_, nullptr);
        auto factory = create_factory();
        ASSERT_TRUE(factory) << factory.error();
        factory_ = *factory;
        auto listed = enumerate_adapters(factory_.Get(), true);
        ASSERT_TRUE(listed) << listed.error();
        candidates_ = std::move(*listed);
        auto chosen = select_default_adapter(infos(candidates_), true);
        ASSERT_TRUE(chosen) << chosen.error();
        adapter_ = candidates_[*chosen].adapter;
    }
    void TearDown() override {
        if (window_ != nullptr) glfwDestroyWindow(window_);
        if (glfw_) glfwTerminate();
    }

    // One toolkit frame with nothing in it, drawn with `clear`.
    static frame_detail::FrameRenderer::Drawn draw(D3d12Renderer& renderer, int w, int h, ImVec4 clear) {
        renderer.new_frame();
        ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
        ImGui::NewFrame();
        ImGui::Render();
        return renderer.draw_and_present(w, h, clear, true);
    }

    static void expect_flat(const Screenshot& shot, int w, int h, std::array<std::uint8_t, 4> rgba) {
        ASSERT_EQ(shot.width, w);
        ASSERT_EQ(shot.height, h);
        ASSERT_EQ(shot.rgba.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < shot.rgba.size(); i += 4)
            if (!std::equal(rgba.begin(), rgba.end(), shot.rgba.begin() + static_cast<std::ptrdiff_t>(i))) ++wrong;
        EXPECT_EQ(wrong, 0u) << "first pixel " << int(shot.rgba[0]) << "," << int(shot.rgba[1]) << ","
                             << int(shot.rgba[2]) << "," << int(shot.rgba[3]);
    }

    bool glfw_ = false;
    GLFWwindow* window_ = nullptr;
    HWND hwnd_ = nullptr;
    ComPtr<IDXGIFactory4> factory_;
    std::vector<Candidate> candidates_;
    ComPtr<IDXGIAdapter1> adapter_;
};

TEST_F(D3d12WindowTest, DeviceQueueAndSwapchainOfTheGivenSize) {
    D3d12Renderer renderer;
    auto created = renderer.create(factory_.Get(), adapter_.Get(), hwnd_, 320, 240);
    ASSERT_TRUE(created) << created.error();
    ASSERT_NE(renderer.device(), nullptr);
    ASSERT_NE(renderer.queue(), nullptr);
    ASSERT_NE(renderer.swapchain(), nullptr);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    ASSERT_TRUE(SUCCEEDED(renderer.swapchain()->GetDesc1(&desc)));
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Height, 240u);
    EXPECT_EQ(desc.BufferCount, D3d12Renderer::kBuffers);
    HWND target = nullptr;
    ASSERT_TRUE(SUCCEEDED(renderer.swapchain()->GetHwnd(&target)));
    EXPECT_EQ(target, hwnd_);
    EXPECT_FALSE(renderer.failure());
}

TEST_F(D3d12WindowTest, ZeroSizeStillMakesASwapchain) {
    D3d12Renderer renderer;
    auto created = renderer.create(factory_.Get(), adapter_.Get(), hwnd_, 0, 0);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(renderer.width(), 1);
    EXPECT_EQ(renderer.height(), 1);
    // A minimised window draws nothing and fails nothing.
    const auto drawn = renderer.draw_and_present(0, 0, ImVec4(0, 0, 0, 1), true);
    EXPECT_FALSE(drawn.presented);
    EXPECT_FALSE(drawn.screenshot);
    EXPECT_FALSE(renderer.failure());
}

TEST_F(D3d12WindowTest, ClearPresentReadbackAndResize) {
    glfwShowWindow(window_);
    ImGuiContext* context = ImGui::CreateContext();
    struct ContextGuard {
        ImGuiContext* c;
        ~ContextGuard() { ImGui::DestroyContext(c); }
    } guard{context};
    ImGui::GetIO().IniFilename = nullptr;
    {
        D3d12Renderer renderer;
        auto created = renderer.create(factory_.Get(), adapter_.Get(), hwnd_, 320, 240);
        ASSERT_TRUE(created) << created.error();
        auto started = renderer.start_backend();
        ASSERT_TRUE(started) << started.error();

        auto first = draw(renderer, 320, 240, ImVec4(1, 0, 0, 1));
        ASSERT_FALSE(renderer.failure()) << *renderer.failure();
        EXPECT_TRUE(first.presented);
        ASSERT_TRUE(first.screenshot);
        expect_flat(*first.screenshot, 320, 240, {255, 0, 0, 255});

        // Presented frames keep coming; each readback is of its own frame.
        auto second = draw(renderer, 320, 240, ImVec4(0, 1, 0, 1));
        ASSERT_TRUE(second.screenshot);
        expect_flat(*second.screenshot, 320, 240, {0, 255, 0, 255});

        glfwSetWindowSize(window_, 480, 300);
        glfwPollEvents();
        auto resized = draw(renderer, 480, 300, ImVec4(0, 0, 1, 1));
        ASSERT_FALSE(renderer.failure()) << *renderer.failure();
        EXPECT_TRUE(resized.presented);
        EXPECT_EQ(renderer.width(), 480);
        EXPECT_EQ(renderer.height(), 300);
        DXGI_SWAP_CHAIN_DESC1 desc{};
        ASSERT_TRUE(SUCCEEDED(renderer.swapchain()->GetDesc1(&desc)));
        EXPECT_EQ(desc.Width, 480u);
        EXPECT_EQ(desc.Height, 300u);
        ASSERT_TRUE(resized.screenshot);
        expect_flat(*resized.screenshot, 480, 300, {0, 0, 255, 255});
    }
}

class D3d12FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "no display";
    }
    testing::SandboxedHome home;
};

// The software choice: a CPU adapter where the list the window's start
// enumerates has one (WARP, where the system has it); where it has none, the
// selector's text is the start error and no frame runs.
TEST_F(D3d12FrameTest, SoftwareChoiceRunsOnWarpOrFailsWithTheSelectorsText) {
    auto factory = create_factory();
    ASSERT_TRUE(factory) << factory.error();
    auto listed = enumerate_adapters(factory->Get(), true);
    ASSERT_TRUE(listed) << listed.error();
    const bool software_listed = first_cpu_adapter(infos(*listed), true).has_value();
    RendererInfo renderer;
    bool created = false;
    FrameHooks hooks;
    hooks.create = [&](FrameSetup& setup) {
        created = true;
        renderer = setup.renderer;
    };
    hooks.update = [&](Frame& frame) { frame.close(); };
    auto software = [](std::span<const GpuAdapter> adapters, bool surface) -> std::expected<std::size_t, std::string> {
        if (auto i = first_cpu_adapter(adapters, surface)) return *i;
        return std::unexpected(std::string("yazılımsal aygıt yok"));
    };
    auto result = run_gpu_window(testing::contract_window(), hooks, software);
    if (!software_listed) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "yazılımsal aygıt yok");
        EXPECT_FALSE(created);
        if (!warp_adapter(factory->Get())) GTEST_SKIP() << kWarpSkip;
        return;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(created);
    EXPECT_EQ(renderer.details["device_type"], "Cpu");
}

// DXGI_ERROR_DEVICE_REMOVED from Present (the renderer's seam): the device,
// its queue, swapchain and the backend are made again on the same HWND
// while an HTTP server on 127.0.0.1 answers "/" throughout. Under wine only
// the clear colour is drawn (see the top of this file).
testing::RendererRow d3d12_row() {
    testing::RendererRow row;
    row.name = "Dx12";
    row.run = [](const WindowOptions& options, FrameHooks hooks) { return run_gpu_window(options, std::move(hooks)); };
    row.backend = "Dx12";
    row.detail_keys = {"device_type", "driver", "driver_info", "name"};
    row.filled_details = {"device_type", "driver_info", "name"};
    row.check_details = [](const RendererInfo& renderer) {
        testing::expect_gpu_device_type(renderer);
        EXPECT_TRUE(renderer.details.at("driver_info").starts_with("vendor=0x")) << renderer.details.at("driver_info");
    };
    row.lost_text = "görüntü sunulamadı (0x887A0005";
    row.device_loss = testing::check_device_loss_served;
    if (under_wine()) row.toolkit_not_drawn = "vkd3d on lavapipe loses every draw of the toolkit's DX12 backend";
    return row;
}

using testing::RendererContract;
using testing::RendererDeviceLoss;

INSTANTIATE_TEST_SUITE_P(Dx12, RendererContract, ::testing::Values(d3d12_row()), testing::contract_name);
INSTANTIATE_TEST_SUITE_P(Dx12, RendererDeviceLoss, testing::device_loss_cases(d3d12_row()), testing::device_loss_name);

}  // namespace
}  // namespace kantar
