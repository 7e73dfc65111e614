/*
 * Holds the viewer's visible texts as compile-time C strings in kestrane::msg, so dialogs, menus
 * and the status bar all draw on one set of names. Those ending in Fmt, along with
 * kArchiveHoldsNoModel and kCannotChangeMode, are printf-style formats: the arguments passed must
 * match their conversions in count and type. Most Filter strings pair a description with its
 * patterns, separated by |.
 */
#pragma once
// The viewer's texts, kept together as a resource file would.
namespace kestrane::msg {

inline constexpr const char* kAppTitle = "Kestrane";
// Takes one string for its %s, printed after the fixed title text.
inline constexpr const char* kCaptionFmt = "Kestrane - %s";

// The model-open dialog.
inline constexpr const char* kOpenCaption = "Open MD2 Model";
inline constexpr const char* kChooseModel = "Choose MD2 Model: ";
inline constexpr const char* kSelectTexture = "Select texture: ";
inline constexpr const char* kMovementGroup = " Movement: ";
inline constexpr const char* kMoves = "Moves: ";
inline constexpr const char* kStartingFrame = "Staring frame: ";
inline constexpr const char* kEndingFrame = "Ending frame: ";
inline constexpr const char* kAnimDuration = "Animation Duration: ";
inline constexpr const char* kUseInterpolation = "Use interpolation between frames";
inline constexpr const char* kHintModel = "MD2 Model file";
inline constexpr const char* kHintTexture = "Texture file";
inline constexpr const char* kHintMovement = "Select the movement to animate";
inline constexpr const char* kHintStart = "From this frame";
inline constexpr const char* kHintEnd = "To that frame";
inline constexpr const char* kHintDuration = "Animation duration in seconds";
inline constexpr const char* kHintInterpolation = "Check to interpolate between frames";
// One description|pattern pair; several patterns in one pair are joined by semicolons, as
// kModelFilterMore shows.
inline constexpr const char* kModelFilter = "Quake2 Models (*.md2)|*.md2";
// Offered beside it: the other model kinds the viewer reads, and any file.
inline constexpr const char* kModelFilterMore =
    "Models (*.md2 *.mdl *.md3 *.vrt *.x)|*.md2;*.mdl;*.md3;*.vrt;*.x|Quake Models (*.mdl)|*.mdl|"
    "Quake3 Models (*.md3)|*.md3|All files (*)|*";
inline constexpr const char* kNeedTexture = "You must provide a texture name as an existing file on disk";
inline constexpr const char* kNeedModel = "You must provide an MD2 model as an existing model on disk!";
inline constexpr const char* kUnknownModel = "Unknown model type!";

// File > "Open from archive...".
inline constexpr const char* kOpenFromArchive = "Open from &archive...";
inline constexpr const char* kOpenFromArchiveHint = "Open a model stored inside a PAK or PK3 archive";
inline constexpr const char* kOpenArchiveCaption = "Open model archive";
// Unlike the other filters, this has no | separator: the patterns appear only inside the
// parentheses.
inline constexpr const char* kArchiveFilter = "Archives (*.pk3 *.pak)";
inline constexpr const char* kChooseArchiveModel = "Choose a model";
inline constexpr const char* kFilterHint = "Filter";
// Takes one string for its %s.
inline constexpr const char* kArchiveHoldsNoModel = "%s holds no model to open";

// The main window.
inline constexpr const char* kCannotDetermineType = "Can not determine file type!";
inline constexpr const char* kEmptyClipboard = "Can not copy to clipboard an empty bitmap!";
// Three int arguments fill the conversions in order: the first two are joined by x, and the third
// comes before bit.
inline constexpr const char* kDisplayModeFmt = "%dx%d %dbit";
// Takes the same three ints, in the same order, as kDisplayModeFmt.
inline constexpr const char* kCannotChangeMode = "Display mode cannot be changed (%dx%d %dbit)";
// Six description|pattern pairs, each with a single extension.
inline constexpr const char* kSaveFilter =
    "Bitmaps (*.bmp)|*.bmp|Portable Pixelmap (*.ppm)|*.ppm|M8 (Heretic2) Mipmap (*.m8)|*.m8|TrueVision Targa "
    "(*.tga)|*.tga|PNG Image (*.png)|*.png|JPEG Image (*.jpg)|*.jpg";
// Five %s conversions, so five strings must follow in order; none may be null.
inline constexpr const char* kMailtoFmt = "%s:%s@%s?%s=%s";
// Shown over the display while nothing is open.
inline constexpr const char* kEmptyHint = "Open a model (Ctrl+O) or a map (Ctrl+Shift+O), or drop a file here";
// View > "Show things": a map's monsters, items and decorations.
inline constexpr const char* kShowThings = "Show things";
inline constexpr const char* kShowThingsHint = "Show or hide the map's monsters, items and decorations";

// Walking a map.
inline constexpr const char* kWalkThroughWalls = "Walk through walls";
// The two adjacent literals are joined by the compiler into one string.
inline constexpr const char* kWalkThroughWallsHint =
    "Fly through the map's walls, floors and ceilings instead of walking it";

// Map mode's status bar.
inline constexpr const char* kMapStatusFmt = "%s: x %d, y %d, z %d, sector %d";
// Differs from kMapStatusFmt only in dropping the sector: one string and three ints, where the
// other takes one string and four ints.
inline constexpr const char* kMapStatusOutsideFmt = "%s: x %d, y %d, z %d, outside the map";

// Texture filtering.
inline constexpr const char* kPixelatedTextures = "Pixelated textures";
inline constexpr const char* kPixelatedTexturesHint =
    "Magnify textures to their nearest texel, for the game's crisp look";

}  // namespace kestrane::msg
