/*
 * Raises the UI root's height on screens narrower in proportion than the design, so its full width
 * still fits.
 */
#include "frame/UIRootScale.h"

#include "platform/Input.h"

void UIRootScale::Awake() {
  if (!root) root = gameObject()->GetComponent<UIRoot>();
}

void UIRootScale::Apply() {
  if (!root) root = gameObject()->GetComponent<UIRoot>();
  if (!root || manualWidth <= 0 || manualHeight <= 0) return;
  // Design 300 × 200 on a 600 × 600 screen gives 1.5, so height 300 and a Ratio of 2.
  float x = (float(Input::screenHeight()) * float(manualWidth)) / (float(Input::screenWidth()) * float(manualHeight));
  root->manualHeight = x > 1 ? int(float(manualHeight) * x) : manualHeight;
  root->fixedSize = true;
}

float UIRootScale::Ratio() const {
  if (!root || root->manualHeight <= 0) return 1;
  return float(Input::screenHeight()) / float(root->manualHeight);
}
