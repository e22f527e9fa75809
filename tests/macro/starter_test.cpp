// Starter macros from field names, and the field words the macro editor warns about.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "starter.h"

namespace {

using Names = std::vector<std::string>;

std::string TextOf(const std::vector<StarterMacro> &macros, StarterKind kind) {
    for (const StarterMacro &m : macros)
        if (m.Kind == kind)
            return m.Text;
    return "(none)";
}

struct StarterCase {
    const char *what;
    Names fields;
    const char *address, *name, *email, *form;
};

TEST(Starter, MacrosFromGermanAndEnglishFieldNames) {
    const StarterCase cases[] = {
        {"the sample dBase table",
         {"NUMMER", "NAME", "VORNAME", "STRASSE", "PLZ", "ORT", "TELEFON"},
         "VORNAME NAME\r\nSTRASSE\r\nPLZ ORT\r\n",
         "VORNAME NAME",
         "(none)",
         "NUMMER\tNAME\tVORNAME\tSTRASSE\tPLZ\tORT\tTELEFON"},
        {"English names in mixed case, an e-mail and a company",
         {"id", "Company", "First Name", "Last Name", "Street", "Zip", "City", "E-Mail"},
         "COMPANY\r\nFIRST LAST\r\nSTREET\r\nZIP CITY\r\n",
         "FIRST LAST",
         "E-MAIL",
         "ID\tCOMPANY\tFIRST\tLAST\tSTREET\tZIP\tCITY\tE-MAIL"},
        {"Straße with its ß and a house number of its own",
         {"Nachname", "Vorname", "Straße", "HausNr", "Postleitzahl", "Wohnort", "email"},
         "VORNAME NACHNAME\r\nSTRAßE HAUSNR\r\nPOSTLEITZAHL WOHNORT\r\n",
         "VORNAME NACHNAME",
         "EMAIL",
         "NACHNAME\tVORNAME\tSTRAßE\tHAUSNR\tPOSTLEITZAHL\tWOHNORT\tEMAIL"},
        {"a name without an address gives no block",
         {"name", "phone"},
         "(none)",
         "NAME",
         "(none)",
         "NAME\tPHONE"},
        // NAMEZUSATZ comes first and answers to the word NAME too, so NAME cannot be named;
        // fields that begin with no letter cannot be named at all.
        {"fields no word reaches",
         {"NAMEZUSATZ", "NAME", "1st", "Ort"},
         "(none)",
         "(none)",
         "(none)",
         "NAMEZUSATZ\tORT"},
        {"nothing to name", {"1", "2"}, "(none)", "(none)", "(none)", "(none)"},
    };
    for (const StarterCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<StarterMacro> macros = MakeStarterMacros(c.fields);
        EXPECT_EQ(TextOf(macros, StarterKind::Address), c.address);
        EXPECT_EQ(TextOf(macros, StarterKind::Name), c.name);
        EXPECT_EQ(TextOf(macros, StarterKind::Email), c.email);
        EXPECT_EQ(TextOf(macros, StarterKind::Form), c.form);
        // Every macro made fits the fields it was made from.
        for (const StarterMacro &m : macros)
            EXPECT_TRUE(MacroFitsFields(m.Text.c_str(), c.fields)) << m.Text;
    }
}

TEST(Starter, DoubtfulWordsAreThoseExpansionDropsOrCutsShort) {
    const Names fields = {"NAME", "VORNAME", "STRASSE", "ORT"};
    // Quoted text is no field word; a shorter word is a deliberate abbreviation.
    std::vector<DoubtfulWord> doubtful =
        DoubtfulFieldWords("VOR NAMEE \"STRAßE und NAMEN\"\r\nSTRAßE\tort xyz", fields);
    ASSERT_EQ(doubtful.size(), 3u);
    EXPECT_EQ(doubtful[0].Word, "NAMEE");
    EXPECT_EQ(doubtful[0].Field, "NAME");
    EXPECT_EQ(doubtful[1].Word, "STRAßE");
    EXPECT_EQ(doubtful[1].Field, "");
    EXPECT_EQ(doubtful[2].Word, "xyz");
    EXPECT_FALSE(MacroFitsFields("VOR NAMEE", fields));
    EXPECT_TRUE(MacroFitsFields("VOR NAME\r\nort", fields));
    EXPECT_FALSE(MacroFitsFields("\"only text\"", fields)); // names no field
    EXPECT_FALSE(MacroFitsFields("", fields));
}

} // namespace
