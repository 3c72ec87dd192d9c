#pragma once

// The keys of a show event that are ours to name, and the keyword of the blast. Kept in one place so that
// the catalog's descriptions, the reader and the tests agree; none of them is "rate", "r" or "colors" or
// differs from one of those by letter case only.
namespace velmora::ShowKeys {

inline constexpr const char* pathColors = "pathColors"; // one colour per burn path
inline constexpr const char* pitch = "pitch";           // playback rate of a sound
inline constexpr const char* width = "width";           // spark line width
inline constexpr const char* twist = "twist";           // a kick's turn about the vertical axis
inline constexpr const char* smokeRate = "smokeRate";   // smoke puffs per second of emit and burn
inline constexpr const char* charWidth = "charWidth";   // line width of a burnt trail
inline constexpr const char* color = "color";           // the event's own colour
inline constexpr const char* glowColor = "glowColor";   // colour of an emitter's halo
inline constexpr const char* streamers = "streamers";   // every sixth paper bit is a long streamer
inline constexpr const char* blast = "blast";           // the "do" of the explosion

} // namespace velmora::ShowKeys
