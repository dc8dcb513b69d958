#pragma once
// The text areas' script functions: what some text-area commands do, on the area of a layer id,
// from inside an expression and without ever waiting (appended text starts its reveal and the
// function returns). An id that names no text area does nothing; the arguments are checked
// first all the same ("Short stack size.", "Type mismatch.").
//
//   {35EDFAC4-...} id, x, y, width, height       text rectangle
//   {0A74AEFC-...} id, first, second, third, short   automatic line lengths
//   {5375094B-...} id, vertical                  writing direction (the text is cleared)
//   {D6EF4431-...} id, background                remove a background
//   {C74BD668-...} id, background, image, first   a single-picture background
//   {4431717E-...} id, background, images (reference to an array: the first nine), padding
//                  left, top, right, bottom, repeat h, v, first   a nine-piece background
//   {B4E350E4-...} id                            clear the text
//   {64339DF4-...} id, text                      append and reveal (at once under fast-forward)
//   {6E963730-...} id, show all, speed-scaled     reveal what is pending
//   {99B8F473-...} id, mode                      auto-update on (0) or off (1)
// The changes of the first six and the seventh are applied when the area's auto-update is on.
namespace kiv {

class ExecSpeed;
class LayerManager;
class NativeFunctionManager;
class SecReader;

// Not owned; the reader gives the script-string code page and execSpeed the fast-forward state
// (either may be null).
void initTextAreaLayerFunctions(NativeFunctionManager& natives, LayerManager& layers, const SecReader* reader,
                                const ExecSpeed* execSpeed);

}  // namespace kiv
