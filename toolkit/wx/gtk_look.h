// Two looks that wxWidgets has no call for and GTK does: compact drop-down lists, visible keyboard focus.
#pragma once

class wxWindow;

// Gives a drop-down list (a wxChoice) less padding, so that its closed height fits the row the
// template leaves it. Call before the list's size is taken.
void UseCompactListStyle(wxWindow* list);

// Draws the focus indicator of `topLevel`'s focused control now, not only after a first key press.
void ShowKeyboardFocus(wxWindow* topLevel);
