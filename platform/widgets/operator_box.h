#pragma once
// The boxes the operator must answer (messages, questions, the input box, the error box) come
// up above every window of the program, stay-on-top tool windows such as the jog panel
// included, and take the focus. A box hidden behind such a window leaves a program that looks
// frozen: it waits for an answer nobody can see.

class QWidget;

namespace platform::widgets {

// Call before the box is shown (exec()).
void bringToFrontWhenShown(QWidget& box);

}  // namespace platform::widgets
