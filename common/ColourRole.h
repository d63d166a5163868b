#pragma once

// The colours status texts are drawn in. Widgets map each role to a colour readable on light and dark palettes.
enum class ColourRole { green, orange, red, secondary, normal };
