#include "app/menu.h"

#include "text/texts.h"

namespace tormil {

int runMenu(Console& console, const std::function<int(MenuChoice choice)>& runBatch) {
    TextWriter& out = console.out;
    TextReader& in = console.in;
    out.writeText(texts::banner);
    out.writeText(texts::menu);

    std::int32_t choice = 0;
    while (choice != 1 && choice != 2) {
        out.writeText(texts::prompt);
        in.readInt(choice);
        out.writeText("\n");
        if (in.failedFlag()) {
            if (in.endFlag()) {
                out.writeText(texts::inputEnded);
                out.endLine();
                return 1;
            }
            // Not a number: drop the line so that the next prompt reads anew.
            in.discardLine();
            continue;
        }
        if (choice == 1) {
            out.writeText(texts::trainingChosen);
            out.endLine();
        }
        if (choice == 2) {
            out.writeText(texts::evaluationChosen);
            out.endLine();
        }
    }

    const int status = runBatch(choice == 1 ? MenuChoice::training : MenuChoice::evaluation);
    if (status != 0) {
        return status;
    }
    out.writeText(texts::closing);
    out.endLine();
    // The rest of the line that carried the choice does not count as Return.
    in.discardLine();
    in.readChar();
    return 0;
}

}  // namespace tormil
