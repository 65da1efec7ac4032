// The program's configuration, fixed when it is built.
#pragma once

#include "shell/config.h"

namespace kelvarin {

inline constexpr shell::AppConfig kAppConfig{
    .product_name = "Kelvarin",
    .version = "1.0.0",
    .identifier = "org.kelvarin.Kelvarin",
    .origin_scheme = "kelvarin",
    .origin_url = "kelvarin://localhost/",
    .window =
        {
            .label = "main",
            .title = "Kelvarin",
            .width = 1360,
            .height = 860,
            .min_width = 360,
            .min_height = 560,
            .resizable = true,
            .background = "#0a101a",
        },
    .web_view =
        {
            .javascript = true,
            .private_profile = false,
            .autoplay_without_gesture = true,
            .zoom_hotkeys = false,
        },
};

// Scheme of the pack assets; the page builds qzasset://localhost/{packRelPath} URLs.
inline constexpr std::string_view kAssetScheme = "qzasset";

}  // namespace kelvarin
