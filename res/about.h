/* Who makes Tarnwick and where to find it: shared by the window title and the
   version block, so that both always say the same. Plain C preprocessor, as
   the resource compiler reads it too. */
#ifndef TARNWICK_ABOUT_H
#define TARNWICK_ABOUT_H

#define TARNWICK_AUTHOR "the Tarnwick developers"
#define TARNWICK_WEB_ADDRESS "https://tarnwick.example.org"
#define TARNWICK_WINDOW_TITLE "Tarnwick v2.0 (by " TARNWICK_AUTHOR ", " TARNWICK_WEB_ADDRESS ")"

#endif
