#pragma once

// The contract between the engine and the application library it loads at run time.
// The engine resolves VANTOR_APP_ENTRY_SYMBOL in app.so and calls it once, after it has made
// the QApplication and the view, so that the application builds its root page into the view.

class QWidget;

extern "C" {

struct VantorEntryContext {
    QWidget* view;         // the view the application fills; owned by the engine
    const char* assetPath; // the asset folder (its "assets/logo.png" is the logo)
    int argc;              // the entry arguments (the program's own path is not among them)
    const char* const* argv;
};

// Returns 0 when the root page was built.
typedef int (*VantorAppEntry)(const VantorEntryContext* context);
}

#define VANTOR_APP_ENTRY_SYMBOL "vantor_app_main"
