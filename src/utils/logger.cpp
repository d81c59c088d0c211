#include "utils/logger.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace corvane {

spdlog::logger& logger()
{
    static std::shared_ptr<spdlog::logger> instance = [] {
        auto l = std::make_shared<spdlog::logger>("corvane", std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
        l->set_level(spdlog::level::debug);
        return l;
    }();
    return *instance;
}

}  // namespace corvane
