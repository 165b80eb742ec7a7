/*
 * Maps each section id to the header text a display shows above that section; any other value
 * gives an empty text.
 */
#include "walk/extraction_events.h"

namespace tarnwick {

const char* sectionHeaderText(std::int32_t section) {
    switch (section) {
    case SectionVarious: return "Various resources";
    case SectionSprites: return "Sprites";
    case SectionBackgrounds: return "Backgrounds";
    case SectionSounds: return "Sounds";
    default: return "";
    }
}

}  // namespace tarnwick
