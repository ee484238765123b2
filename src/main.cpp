#include <fmt/format.h>

int main() {
    fmt::print("PAVRON Kantar 1.3.6: the settings subsystem is built; the window comes later.\n");
    return 0;
}
