/*
 * Prints the front panel, framed, from the shared LCD section. It fails with a separate message
 * when the section does not exist or when no display model has published a panel into it.
 */
#include "sim/LcdCommand.h"

#include "libLcd/LcdLayout.h"
#include "sim/LcdPanel.h"
#include "sim/SharedSection.h"

int LcdCommand::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (!arguments.empty()) {
        err << "unitsim: show lcd takes no arguments\n";
        return _badWords;
    }
    if (!SharedSection::exists(LcdLayout::_sectionName)) {
        err << "unitsim: no front panel: no program in test mode has mapped " << LcdLayout::_sectionName << "\n";
        // This is _failed rather than _badWords: the words were right, but no program has the
        // section mapped.
        return _failed;
    }
    SharedSection section(LcdLayout::_sectionName, SharedSection::OpenExisting);
    LcdPanel panel(section);
    if (!panel.isPresent()) {
        err << "unitsim: " << LcdLayout::_sectionName << " holds no panel: no display model is attached\n";
        return _failed;
    }
    out << panel.framed();
    return _done;
}
