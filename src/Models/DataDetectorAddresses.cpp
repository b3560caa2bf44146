// Postal addresses in free text, by a small grammar of the common Western forms.
//
// Words: a Word starts with a capital letter (any script) and goes on with
// letters, marks, apostrophes, dots and hyphens; an Ordinal is "5th", "42nd".
// Parts of an address are joined by Sep: a comma or a line break (with blanks
// around it), or blanks alone.
//
//   Address   := NumberFirst | RomanceNumberFirst | StreetFirst
//
//   NumberFirst        "1 Infinite Loop, Cupertino, CA 95014"
//                      "10 Downing Street, London SW1A 2AA"
//                      "350 5th Ave, Suite 300, New York, NY 10118, USA"
//       := House Blank [Direction Blank] (Word|Ordinal){1,4} StreetType [Blank Direction]
//          [Unit] [Sep Locality] [Sep Country]
//   RomanceNumberFirst "12 rue de Rivoli, 75001 Paris"
//       := House [","] Blank StreetPrefix Blank AnyWord{1,6} Sep EuroLocality [Sep Country]
//   StreetFirst        "Hauptstraße 5, 10115 Berlin", "Calle de Alcalá 50, 28014 Madrid",
//                      "Keizersgracht 123, 1015 CJ Amsterdam", "Via Roma 1, 00185 Roma"
//       := SuffixStreet Blank House [Unit] [Sep EuroLocality [Sep Country]]
//          (the locality is required unless the street word is one of straße, strasse,
//          str., gasse, allee, straat, gracht, gatan, vägen: "Bring 2" is no address)
//        | StreetPrefix Blank AnyWord{1,4} Blank House [Unit] Sep EuroLocality [Sep Country]
//
//   House        := digits{1,6} ["-" digits{1,4}] [one letter]        "221B", "12-14"
//   StreetType   := Street | St | Avenue | Ave | Road | Rd | Boulevard | Blvd | Lane | Ln
//                 | Drive | Dr | Court | Ct | Way | Place | Pl | Loop | Parkway | Pkwy
//                 | Highway | Hwy | Terrace | Circle | Square | Sq | Trail | Plaza | Alley
//                 | Row | Close | Crescent | Grove | Gardens | Mews | Hill | Walk | Park
//                 | Pike | Turnpike | Crossing | Commons | Green | Gate | Wharf | Quay
//                   (capitalised, optional ".")
//   SuffixStreet := (Word Blank){1,3} and a capitalised street word ("Alte Schönhauser
//                   Straße"), or one capitalised word ending in a street word ("Hauptstraße")
//                   of German, Dutch or Nordic use: straße, strasse, str., weg, gasse, platz, allee, ring, damm,
//                   ufer, chaussee, steig, pfad, markt, laan, straat, gracht, plein, kade,
//                   singel, dijk, vej, gade, gatan, vägen, veien, katu
//   StreetPrefix := rue | avenue | boulevard | place | chemin | allée | quai | impasse | route
//                 | cours | via | viale | piazza | corso | largo | calle | avenida | plaza
//                 | paseo | rua | travessa | ul. (any case)
//   Unit         := [","] (Suite | Ste | Apt | Apartment | Unit | Floor | Fl | Room | Rm | "#")
//                   ["."] ["#"] an identifier of up to six letters, digits or "-"
//   Locality     := City [","] Blank UsState [Blank Zip]     "Cupertino, CA 95014"
//                 | City [","] Blank CaProvince [Blank CaPostcode]
//                 | City [","] Blank AuState Blank digits{4}
//                 | [City Sep] UkPostcode                     "London SW1A 2AA"
//                 | EuroLocality
//                 | City followed by a comma, a line break or the end   "London"
//   EuroLocality := [one or two capitals "-"] EuroPostcode Blank City
//   EuroPostcode := digits{5} | digits{4} [[" "] two capitals] | digits{2} "-" digits{3}
//                 | digits{3} " " digits{2}
//   City         := Word (Blank Word){0,3}
//   UsState      := the two-letter postal codes of the states, DC and the territories
//   Zip          := digits{5} ["-" digits{4}]
//   UkPostcode   := one or two capitals, a digit, [a capital or digit], [" "], a digit,
//                   two capitals
//   Country      := a short list of English and native country names ("USA", "Germany",
//                   "Deutschland", "France", …)
//
// A match starts and ends at a word boundary. Names of people or firms before
// the street are not part of the address.

#include "Models/DataDetector.h"
#include "Models/DataDetectorGrammar.h"
#include "Support/Text.h"

namespace mirvane::datadetector {
namespace {

QList<grammar::Form> addressForms()
{
    const QString blank = grammar::blank();
    const QString sep = QStringLiteral("(?:[ \\t]*(?:,|\\r?\\n)[ \\t]*(?:\\r?\\n[ \\t]*)?|[ \\t]+)");
    const QString word = QStringLiteral("\\p{Lu}[\\p{L}\\p{M}'’.\\-]*");
    const QString anyWord = QStringLiteral("[\\p{L}\\p{M}'’.\\-]+");
    const QString ordinal = QStringLiteral("\\d{1,4}(?:st|nd|rd|th)");
    const QString house = QStringLiteral("\\d{1,6}(?:-\\d{1,4})?[A-Za-z]?");
    const QString direction = QStringLiteral("(?:N|S|E|W|NE|NW|SE|SW|North|South|East|West)\\.?");
    const QString streetType = QStringLiteral(
        "(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Way|Place|Pl|Loop"
        "|Parkway|Pkwy|Highway|Hwy|Terrace|Circle|Square|Sq|Trail|Plaza|Alley|Row|Close|Crescent"
        "|Grove|Gardens|Mews|Hill|Walk|Park|Pike|Turnpike|Crossing|Commons|Green|Gate|Wharf|Quay)\\.?");
    // Street words that name nothing but a street let the street stand alone;
    // the others ("ring", "weg", "markt" …) end ordinary words too and need a locality.
    const QString streetWordsAlone = QStringLiteral("straße|strasse|str\\.|gasse|allee|straat|gracht|gatan|vägen");
    const QString streetWordsWithLocality = QStringLiteral(
        "weg|platz|ring|damm|ufer|chaussee|steig|pfad|markt|laan|plein|kade|singel|dijk|vej|gade|veien|katu");
    const auto suffixStreet = [&](const QString &words) {
        return QStringLiteral("(?:(?:%1[ \\t]+){1,3}(?=\\p{Lu})(?i:%2)|(?=\\p{Lu})[\\p{L}\\p{M}\\-]*(?i:%2))")
            .arg(word, words);
    };
    const QString streetPrefix = QStringLiteral(
        "(?i:rue|avenue|boulevard|place|chemin|allée|quai|impasse|route|cours|via|viale|piazza|corso"
        "|largo|calle|avenida|plaza|paseo|rua|travessa|ul\\.)");
    const QString unit = QStringLiteral(
        "(?:[ \\t]*,?[ \\t]*(?:(?:Suite|Ste|Apt|Apartment|Unit|Floor|Fl|Room|Rm)\\.?[ \\t]*#?|#)[ \\t]*"
        "[A-Za-z0-9\\-]{1,6}(?![\\p{L}\\p{N}]))");
    const QString city = QStringLiteral("%1(?:[ \\t]+%1){0,3}").arg(word);
    const QString usState = QStringLiteral(
        "(?:AL|AK|AZ|AR|CA|CO|CT|DE|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|NJ"
        "|NM|NY|NC|ND|OH|OK|OR|PA|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY|DC|PR|GU|VI|AS|MP)");
    const QString zip = QStringLiteral("\\d{5}(?:-\\d{4})?");
    const QString caProvince = QStringLiteral("(?:AB|BC|MB|NB|NL|NS|NT|NU|ON|PE|QC|SK|YT)");
    const QString caPostcode = QStringLiteral("[A-Z]\\d[A-Z][ \\t]?\\d[A-Z]\\d");
    const QString auState = QStringLiteral("(?:NSW|VIC|QLD|SA|WA|TAS|NT|ACT)");
    const QString ukPostcode = QStringLiteral("[A-Z]{1,2}\\d[A-Z\\d]?[ \\t]?\\d[A-Z]{2}");
    const QString euroPostcode =
        QStringLiteral("(?:[A-Z]{1,2}-)?(?:\\d{5}|\\d{4}(?:[ \\t]?[A-Z]{2}(?![\\p{L}\\p{N}]))?|\\d{2}-\\d{3}|\\d{3}[ \\t]\\d{2})");
    const QString euroLocality = QStringLiteral("%1%2%3").arg(euroPostcode, blank, city);
    const QString lineEnd = QStringLiteral("(?=[ \\t]*(?:,|\\r?\\n|$))");
    const QString locality = QStringLiteral(
        "(?:%1,?%2%3(?:%2%4)?(?![\\p{L}\\p{N}])"
        "|%1,?%2%5(?:%2%6)?(?![\\p{L}\\p{N}])"
        "|%1,?%2%7%2\\d{4}"
        "|(?:%1%11)?%8"
        "|%9"
        "|%1%10)")
                                 .arg(city, blank, usState, zip, caProvince, caPostcode, auState, ukPostcode,
                                      euroLocality)
                                 .arg(lineEnd, sep);
    const QString country = QStringLiteral(
        "(?:USA|U\\.S\\.A\\.|United States(?: of America)?|Canada|UK|U\\.K\\.|United Kingdom|England|Scotland"
        "|Wales|Ireland|Germany|Deutschland|France|Italy|Italia|Spain|España|Netherlands|Nederland"
        "|The Netherlands|Austria|Österreich|Switzerland|Schweiz|Suisse|Svizzera|Belgium|België|Belgique"
        "|Denmark|Danmark|Sweden|Sverige|Norway|Norge|Finland|Suomi|Poland|Polska|Portugal|Australia)");
    const QString start = grammar::wordStart();
    const QString end = grammar::wordEnd();
    const QString tail = QStringLiteral("(?:%1%2)?").arg(sep, country);

    const QString numberFirst = QStringLiteral("%1%2%3(?:%4%3)?(?:(?:%5|%6)%3){1,4}%7(?:%3%4)?%8?(?:%9%10)?")
                                    .arg(start, house, blank, direction, word, ordinal, streetType, unit, sep)
                                    .arg(locality) +
        tail + end;
    const QString romanceNumberFirst =
        QStringLiteral("%1%2,?%3%4(?:%3%5){1,6}%6%7").arg(start, house, blank, streetPrefix, anyWord, sep, euroLocality) +
        tail + end;
    const QString suffixFirstAlone =
        QStringLiteral("%1%2%3%4%5?(?:%6%7%8)?")
            .arg(start, suffixStreet(streetWordsAlone), blank, house, unit, sep, euroLocality, tail) +
        end;
    const QString suffixFirstWithLocality =
        QStringLiteral("%1%2%3%4%5?%6%7").arg(start, suffixStreet(streetWordsWithLocality), blank, house, unit, sep,
                                              euroLocality) +
        tail + end;
    const QString prefixFirst =
        QStringLiteral("%1%2(?:%3%4){1,4}%3%5%6?%7%8").arg(start, streetPrefix, blank, anyWord, house, unit, sep,
                                                           euroLocality) +
        tail + end;

    return {
        {text::regex(numberFirst), {}},
        {text::regex(romanceNumberFirst), {}},
        {text::regex(suffixFirstAlone), {}},
        {text::regex(suffixFirstWithLocality), {}},
        {text::regex(prefixFirst), {}},
    };
}

} // namespace

QList<Match> addresses(const QString &text)
{
    static const QList<grammar::Form> forms = addressForms();
    return grammar::findAll(text, forms);
}

} // namespace mirvane::datadetector
