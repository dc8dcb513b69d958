// Writes the seed corpus of the style-sheet parser's fuzz target: sheets with every token kind,
// nested constants, every selector form and every object type, and a few broken ones.
#include <string>

#include "fuzz/seed_files.h"

// Passes one style sheet after another to SeedFiles, which gets the output folder from the first
// argument; without that argument the program returns 2 and writes nothing. Long sheets that
// combine many forms come first, then short ones built around a single edge case. Adjacent
// literals join into one string, so one put call, not one source line, makes a seed.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles put(argv[1], ".wsty");
  // len is set at the top and again inside the braces, where inner refers to it; the later width:
  // len stands outside the braces.
  put("// every value form\n"
      "len = 10px; pct = 50 %; num = -3; col = #80FF0000; hex = #8abc; neg = -#10;\n"
      "str = \"\x82\xa0 text\"; a = @auto; n = @none; p = @position-absolute; r = @position-relative;\n"
      "{ len = 4; inner = len; Frame { width: inner; } }\n"
      "Frame > Panel#body .x #y { width: len; height: pct; z-index: num; }\n"
      "PushButton.kiv-item#buttonConfig { margin-left: 2px; }\n");
  put("Panel { layout: FlowLayout { gap-col: 3px; flow-dir: 1; single-line: 0; }; }\n"
      "Grid { layout: GridLayout { rows: 2; cols: 3; vertical: 1; }; }\n"
      "Over { layout: OverLayout { align-hor: 1; align-ver: 2; }; }\n");
  put("A { background-shape: SingleImageShape { image: \"bg\"; inset: Insets { size: 4; r: 0; }; }; }\n"
      "B { background-shape: TiledImageShape { image-lt: 1; image-rt: 2; image-lb: 3; image-rb: 4;"
      " image-t: 5; image-l: 6; image-r: 7; image-b: 8; image-c: 9; inset-left: 2px; }; }\n"
      "C { background-shape: FilledRectShape { color: #ff102030; border-width: 2px; }; }\n"
      "D { background-shape: RoundRectShape { color-lt: #ffffffff; border-radius: 3px; }; }\n"
      "E { background-shape: CheckedRectShape { color-check: #ff000000; box-size: 14px; }; }\n"
      "F { background-shape: DoubleCircleShape { outer-radius: 8px; }; }\n"
      "G { background-shape: TriangleInFilledRectShape { triangle-dir: 2; }; }\n"
      "H { background-shape: CompositeShape { bottom-shape: FilledRectShape { }; "
      "top-shape: RoundRectShape { }; }; }\n");
  put("PushButton { view: ButtonView { shape-preshov: FilledRectShape { }; text-left-down: 2px; "
      "text-renderer: TextRenderer { height: 20px; decoration-mode: 2; face: \"Gothic\"; }; }; }\n"
      "EditBox { view: EditBoxView { caret-width: 2px; }; }\n"
      "Frame { view: FrameView { client-shape: FilledRectShape { }; }; }\n"
      "ScrollTrack { view: ScrollTrackView { vertical: 1; thumb-button-view: ButtonView { }; }; }\n"
      "Slider { view: SliderView { track-length: 80px; }; }\n"
      "ImageLabel { image-src: ImageId { name: \"icon\"; }; }\n");
  // The number exceeds 4294967295, the largest unsigned 32-bit value.
  put("A { x: 12345678901; }");
  put("A#x#y { }");
  put("c = 1; c = 2;");
  put("A + B { }");
  // The input stops inside an open string, after a byte that Shift-JIS treats as the first of a
  // pair, so a two-byte read here would pass the end.
  put("A { x: \"\x82");
  // Opens 300 blocks and closes none, to reach deep nesting.
  put(std::string(300, '{'));
  return 0;
}
