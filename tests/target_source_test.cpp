// Tests of how kestrava-plan reads its targets: the same towers from every kind of source and
// through the source options, list texts, and coordinates in other reference systems. Sources
// are made with GDAL from tests/data/source/towers.geojson; a few are run through the program
// with the stand-in planner tests/data/cli/fake_planner.cpp.

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <GeographicLib/UTMUPS.hpp>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/source/list_text.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/source/target_reader.h"
#include "program_run.h"

namespace tq::cpl::msn {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::ScratchDir;
using testing::writeFile;

using testing::kFakePlugin;
const std::string kReference = std::string(KESTRAVA_TEST_DATA_DIR) + "/source/towers.geojson";

// ---- Making sources from the reference ----

std::vector<OGRFeatureUniquePtr> referenceFeatures() {
    const char* const openOptions[] = {"ARRAY_AS_STRING=NO", nullptr};
    GDALDatasetUniquePtr reference(
        GDALDataset::Open(kReference.c_str(), GDAL_OF_VECTOR, nullptr, openOptions, nullptr));
    std::vector<OGRFeatureUniquePtr> features;
    if (!reference) {
        ADD_FAILURE() << "cannot open " << kReference;
        return features;
    }
    for (auto& feature : *reference->GetLayer(0)) features.emplace_back(feature.release());
    return features;
}

// How a copy writes the reference's lists, in a format without list fields.
enum class ListForm { Json, Gdal, Plain };

std::string writtenList(const OGRFeature& feature, int field, ListForm form) {
    int count = 0;
    const double* values = feature.GetFieldAsDoubleList(field, &count);
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? "" : ",") + std::string(CPLString().Printf("%.17g", values[i]));
    switch (form) {
        case ListForm::Json: return "[" + text + "]";
        case ListForm::Gdal: return "(" + std::to_string(count) + ":" + text + ")";
        case ListForm::Plain: break;
    }
    return text;
}

bool isList(const OGRFieldDefn& field) { return field.GetType() == OFTRealList; }

// A copy of some reference features as one layer: fields renamed as `renamed` says (a format
// that cuts names), lists as text, feature ids kept where the format lets us choose them.
struct CopyRule {
    std::map<std::string, std::string> renamed;
    ListForm lists = ListForm::Json;
};

void copyLayer(GDALDataset& out, const char* name, const std::vector<std::size_t>& which,
               const CopyRule& rule) {
    const std::vector<OGRFeatureUniquePtr> features = referenceFeatures();
    ASSERT_FALSE(features.empty());
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = out.CreateLayer(name, &wgs84, wkbPoint25D, nullptr);
    ASSERT_NE(layer, nullptr);
    const OGRFeatureDefn& source = *features[0]->GetDefnRef();
    for (int i = 0; i < source.GetFieldCount(); ++i) {
        const OGRFieldDefn& field = *source.GetFieldDefn(i);
        const auto renamed = rule.renamed.find(field.GetNameRef());
        OGRFieldDefn copy(renamed != rule.renamed.end() ? renamed->second.c_str()
                                                        : field.GetNameRef(),
                          isList(field) ? OFTString : field.GetType());
        ASSERT_EQ(layer->CreateField(&copy), OGRERR_NONE);
    }
    for (std::size_t index : which) {
        const OGRFeature& feature = *features[index];
        OGRFeature copy(layer->GetLayerDefn());
        copy.SetFID(feature.GetFID());
        for (int i = 0; i < source.GetFieldCount(); ++i) {
            if (isList(*source.GetFieldDefn(i)))
                copy.SetField(i, writtenList(feature, i, rule.lists).c_str());
            else
                copy.SetField(i, feature.GetFieldAsString(i));
        }
        copy.SetGeometry(feature.GetGeometryRef());
        ASSERT_EQ(layer->CreateFeature(&copy), OGRERR_NONE);
    }
}

GDALDatasetUniquePtr create(const char* driverName, const std::string& path) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    EXPECT_NE(driver, nullptr) << driverName;
    if (driver == nullptr) return nullptr;
    GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    EXPECT_TRUE(dataset) << path;
    return dataset;
}

const std::vector<std::size_t> kAll = {0, 1, 2};

std::string gpkgCopy(const ScratchDir& dir) {
    const std::string path = dir.in("towers.gpkg").string();
    copyLayer(*create("GPKG", path), "towers", kAll, {});
    return path;
}

// Two layers: the towers (ids 1 and 2), then the mast (id 3).
std::string twoLayerGpkg(const ScratchDir& dir) {
    const std::string path = dir.in("layers.gpkg").string();
    GDALDatasetUniquePtr dataset = create("GPKG", path);
    copyLayer(*dataset, "towers", {0, 1}, {});
    copyLayer(*dataset, "masts", {2}, {});
    return path;
}

std::string kmlCopy(const ScratchDir& dir) {
    const std::string path = dir.in("towers.kml").string();
    copyLayer(*create("LIBKML", path), "towers", kAll, {});
    return path;
}

// A shapefile cuts names to 10 characters: "k310SearchType" is "k310Search" there.
std::string shapefileCopy(const ScratchDir& dir) {
    const std::string path = dir.in("towers.shp").string();
    copyLayer(*create("ESRI Shapefile", path), "towers", kAll,
              {{{"k310SearchType", "k310Search"},
                {"relativeHeight", "relativeHe"},
                {"stripeCount", "stripeCoun"},
                {"ironTowerLocation", "ironTowerL"}},
               ListForm::Gdal});
    return path;
}

// Columns lon, lat and alt, then the attributes; the tower's position as plain "a,b,c".
std::string csvCopy(const ScratchDir& dir) {
    std::string text = "lon,lat,alt";
    const std::vector<OGRFeatureUniquePtr> features = referenceFeatures();
    const OGRFeatureDefn& definition = *features.at(0)->GetDefnRef();
    for (int i = 0; i < definition.GetFieldCount(); ++i)
        text += std::string(",") + definition.GetFieldDefn(i)->GetNameRef();
    for (const OGRFeatureUniquePtr& feature : features) {
        const OGRPoint& point = *feature->GetGeometryRef()->toPoint();
        text += CPLString().Printf("\n%.17g,%.17g,%.17g", point.getX(), point.getY(), point.getZ());
        for (int i = 0; i < definition.GetFieldCount(); ++i)
            text += isList(*definition.GetFieldDefn(i))
                        ? ",\"" + writtenList(*feature, i, ListForm::Plain) + "\""
                        : "," + std::string(feature->GetFieldAsString(i));
    }
    const std::string path = dir.in("towers.csv").string();
    writeFile(path, text + "\n");
    return path;
}

std::string reference(const ScratchDir&) { return kReference; }

// ---- One table of sources that all give the reference's targets ----

struct SourceCase {
    const char* name;
    std::string (*make)(const ScratchDir&);
    std::vector<std::string> arguments;  ///< the source options, as on the command line
    std::vector<std::string> ids;        ///< the targets' ids, in order
    std::vector<std::size_t> expected;   ///< the reference targets they are, in order
    std::set<std::string> formatFields = {};  ///< properties from the format's own schema
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// The source options of `arguments`, as the command line gives them to TargetSource.
SourceOptions sourceOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"kestrava-plan"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("targets");
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    const ParsedCommandLine parsed =
        parseCommandLine(static_cast<int>(pointers.size()), pointers.data());
    EXPECT_TRUE(parsed.options) << "a usage error";
    return parsed.options ? parsed.options->source : SourceOptions();
}

void expectSameTarget(const InputTarget& read, const InputTarget& reference,
                      const std::set<std::string>& formatFields) {
    EXPECT_EQ(read.name, reference.name);
    EXPECT_EQ(read.failure, "");
    const Geometry& shape = read.target.shape();
    const Geometry& want = reference.target.shape();
    EXPECT_EQ(shape.type(), want.type());
    ASSERT_EQ(shape.vertices().size(), want.vertices().size());
    for (std::size_t i = 0; i < want.vertices().size(); ++i) {
        EXPECT_EQ(shape.vertices()[i].longitude, want.vertices()[i].longitude);
        EXPECT_EQ(shape.vertices()[i].latitude, want.vertices()[i].latitude);
        EXPECT_EQ(shape.vertices()[i].altitude, want.vertices()[i].altitude);
    }
    PropertyMap properties = read.target.properties();
    for (const std::string& field : formatFields) properties.erase(field);
    EXPECT_EQ(properties, reference.target.properties());
}

class EverySource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(EverySource, GivesTheReferenceTargets) {
    const SourceCase& c = GetParam();
    ScratchDir dir;
    const std::string path = c.make(dir);
    const std::vector<InputTarget> reference = readTargets(kReference);
    ASSERT_EQ(reference.size(), 3u);
    // The reference as its file spells it (3-D GeoJSON: WGS84 in 3-D, taken as it is).
    EXPECT_EQ(reference[0].name, "North tower");
    EXPECT_EQ(reference[0].target.properties().at("ironTowerLocation"),
              Property(std::vector<double>{8.5, 47.25, 431.5}));
    ASSERT_EQ(reference[0].target.shape().vertices().size(), 1u);
    EXPECT_EQ(reference[0].target.shape().vertices()[0].altitude, 430.25);
    const std::vector<InputTarget> targets = readTargets(path, sourceOptions(c.arguments));
    std::vector<std::string> ids;
    for (const InputTarget& target : targets) ids.push_back(target.id);
    EXPECT_EQ(ids, c.ids);
    ASSERT_EQ(targets.size(), c.expected.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE("target " + targets[i].id);
        expectSameTarget(targets[i], reference[c.expected[i]], c.formatFields);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReadTargets, EverySource,
    ::testing::Values(
        SourceCase{"GeoJson", reference, {}, {"1", "2", "3"}, kAll},
        SourceCase{"Gpkg", gpkgCopy, {}, {"1", "2", "3"}, kAll},
        SourceCase{"Kml",
                   kmlCopy,
                   {"--field", "name=Name"},
                   {"1", "2", "3"},
                   kAll,
                   {"tessellate", "extrude", "visibility"}},
        SourceCase{"Shapefile",
                   shapefileCopy,
                   {"--field", "k310SearchType=k310Search", "--field",
                    "relativeHeight=relativeHe", "--field", "stripeCount=stripeCoun", "--field",
                    "ironTowerLocation=ironTowerL"},
                   {"0", "1", "2"},
                   kAll},
        SourceCase{"ShapefileCutNamesFoundWithoutFieldOptions",
                   shapefileCopy,
                   {},
                   {"0", "1", "2"},
                   kAll},
        SourceCase{"ShapefileCutNamesBesideAFieldOption",
                   shapefileCopy,
                   {"--field", "k310SearchType=k310Search"},
                   {"0", "1", "2"},
                   kAll},
        SourceCase{"CsvWithLonLatColumns",
                   csvCopy,
                   {"-oo", "X_POSSIBLE_NAMES=lon", "-oo", "Y_POSSIBLE_NAMES=lat", "-oo",
                    "Z_POSSIBLE_NAMES=alt", "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo",
                    "AUTODETECT_TYPE=YES"},
                   {"1", "2", "3"},
                   kAll},
        SourceCase{"TwoLayers", twoLayerGpkg, {}, {"towers:1", "towers:2", "masts:3"}, kAll},
        SourceCase{"OneLayerChosen", twoLayerGpkg, {"-l", "masts"}, {"3"}, {2}},
        SourceCase{"LayersInTheOrderChosen",
                   twoLayerGpkg,
                   {"-l", "masts", "-l", "towers"},
                   {"masts:3", "towers:1", "towers:2"},
                   {2, 0, 1}},
        SourceCase{"Where", reference, {"-where", "k310SearchType = 3"}, {"1", "2"}, {0, 1}},
        SourceCase{"WhereOnEveryLayer",
                   twoLayerGpkg,
                   {"-where", "stripeCount < 3"},
                   {"towers:2", "masts:3"},
                   {1, 2}},
        SourceCase{"IdField",
                   reference,
                   {"--id-field", "name"},
                   {"North tower", "South tower", "Mast"},
                   kAll}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// ---- Field names, blank text, missing geometries ----

// A layer of `fields` (text) holding one feature with `values`, at a point unless `point` is
// false; GeoPackage, so that every field keeps its name and type.
std::string textLayer(const ScratchDir& dir, const std::vector<std::string>& fields,
                      const std::vector<std::string>& values) {
    const std::string path = dir.in("fields.gpkg").string();
    GDALDatasetUniquePtr dataset = create("GPKG", path);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer* layer = dataset->CreateLayer("towers", &wgs84, wkbPoint, nullptr);
    for (const std::string& name : fields) {
        OGRFieldDefn field(name.c_str(), OFTString);
        EXPECT_EQ(layer->CreateField(&field), OGRERR_NONE);
    }
    OGRFeature feature(layer->GetLayerDefn());
    for (std::size_t i = 0; i < values.size(); ++i)
        feature.SetField(static_cast<int>(i), values[i].c_str());
    feature.SetGeometryDirectly(new OGRPoint(8.5, 47.25));
    EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    return path;
}

TEST(FieldNames, CutNamesAreReadAndLookAlikesNamedInOneLinePerLayer) {
    ScratchDir dir;
    const TargetSource shapefile(shapefileCopy(dir), sourceOptions({}));
    EXPECT_EQ(shapefile.notices(),
              std::vector<std::string>{"layer towers: k310SearchType read from field k310Search, "
                                       "ironTowerLocation from ironTowerL, relativeHeight from "
                                       "relativeHe, stripeCount from stripeCoun"});
    const std::string lookAlikes =
        textLayer(dir, {"uav_speed", "FeatureSize", "stareTime", "stripeCoun", "stripeCount",
                        "name", "height"},
                  {});
    const TargetSource source(lookAlikes, sourceOptions({}));
    EXPECT_EQ(source.notices(),
              std::vector<std::string>{
                  "layer towers: fields that look like properties are not read: uav_speed "
                  "(uavSpeed?), FeatureSize (featureSize?), stripeCoun (stripeCount?); name "
                  "them with --field PROPERTY=FIELD"});
    EXPECT_TRUE(TargetSource(kReference).notices().empty());
}

// A shapefile of a utility's own field names, cut to 10 characters: BEZEICHNUNG is BEZEICHNUN
// and FLUGHOEHE_RELATIV is FLUGHOEHE_ there.
std::string utilityShapefile(const ScratchDir& dir) {
    const std::string path = dir.in("masten.shp").string();
    GDALDatasetUniquePtr dataset = create("ESRI Shapefile", path);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer* layer = dataset->CreateLayer("masten", &wgs84, wkbPoint, nullptr);
    for (const char* name : {"BEZEICHNUNG", "FLUGHOEHE_RELATIV"}) {
        OGRFieldDefn field(name, OFTString);
        EXPECT_EQ(layer->CreateField(&field), OGRERR_NONE);
    }
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField(0, "Mast 17");
    feature.SetField(1, "120");
    feature.SetGeometryDirectly(new OGRPoint(8.5, 47.25));
    EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    return path;
}

// The fields that --field, --name-field and --id-field name are found under their shapefile
// names, said in the line that says so of the properties.
TEST(FieldNames, OptionsFindTheirFieldsUnderTheShapefileNames) {
    ScratchDir dir;
    const std::string path = utilityShapefile(dir);
    TargetSource source(path, sourceOptions({"--field", "relativeHeight=FLUGHOEHE_RELATIV",
                                             "--name-field", "BEZEICHNUNG", "--id-field",
                                             "BEZEICHNUNG"}));
    EXPECT_EQ(source.notices(),
              std::vector<std::string>{"layer masten: FLUGHOEHE_RELATIV read from field "
                                       "FLUGHOEHE_, --id-field BEZEICHNUNG from BEZEICHNUN, "
                                       "--name-field BEZEICHNUNG from BEZEICHNUN"});
    std::vector<InputTarget> targets;
    ASSERT_TRUE(source.read(targets, 10));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].id, "Mast 17");
    EXPECT_EQ(targets[0].name, "Mast 17");
    EXPECT_EQ(targets[0].target.properties().at("relativeHeight"), Property(CPLString("120")));
    // A misspelt field is named with the shapefile's name nearest to it.
    try {
        TargetSource misspelt(path, sourceOptions({"--field", "relativeHeight=FLUGHOHE_RELATIV"}));
        ADD_FAILURE() << "a field that is not there was taken";
    } catch (const RunError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "--field relativeHeight=FLUGHOHE_RELATIV: no layer read from " + path +
                      " has the field FLUGHOHE_RELATIV (nearest: FLUGHOEHE_)");
    }
}

// A blank text is no value in every format, as a missing or null one: the planner's default.
TEST(BlankText, IsNoValueInEveryFormat) {
    ScratchDir dir;
    const std::string csv = dir.in("blank.csv").string();
    writeFile(csv, "lon,lat,name,k310SearchType,featureSize,uavSpeed\n8.5,47.25,a,3,,  \n");
    const std::string geojson = dir.in("blank.geojson").string();
    writeFile(geojson, R"({"type":"FeatureCollection","features":[{"type":"Feature","id":0,)"
                       R"("properties":{"name":"a","k310SearchType":3,"featureSize":"",)"
                       R"("uavSpeed":"  "},"geometry":{"type":"Point",)"
                       R"("coordinates":[8.5,47.25]}}]})");
    const std::string gpkg = textLayer(dir, {"name", "k310SearchType", "featureSize", "uavSpeed"},
                                       {"a", "3", "", " \t"});
    const std::pair<std::string, std::vector<std::string>> sources[] = {
        {csv, {"-oo", "X_POSSIBLE_NAMES=lon", "-oo", "Y_POSSIBLE_NAMES=lat"}},
        {geojson, {}},
        {gpkg, {}}};
    for (const auto& [path, arguments] : sources) {
        SCOPED_TRACE(path);
        const std::vector<InputTarget> targets = readTargets(path, sourceOptions(arguments));
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(targets[0].failure, "");
        const PropertyMap properties = targets[0].target.properties();
        EXPECT_EQ(properties.count("featureSize"), 0u);
        EXPECT_EQ(properties.count("uavSpeed"), 0u);
        EXPECT_EQ(properties.count("k310SearchType"), 1u);
    }
}

TEST(MissingGeometry, FailsItsTargetWithOneLineAndForACsvTheOpenOptionsOnce) {
    ScratchDir dir;
    const std::string path = csvCopy(dir);
    const TargetSource source(path);
    EXPECT_EQ(source.notices(),
              std::vector<std::string>{"layer towers: its features have no geometry: read a CSV "
                                       "file's coordinates with -oo X_POSSIBLE_NAMES=lon -oo "
                                       "Y_POSSIBLE_NAMES=lat"});
    const std::vector<InputTarget> csv = readTargets(path);
    ASSERT_EQ(csv.size(), 3u);
    for (const InputTarget& target : csv) EXPECT_EQ(target.failure, "it has no geometry");
    // Through the program: a line per target, the hint once.
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.geojson").string(), path}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "kestrava-plan: layer towers: its features have no geometry: read a CSV file's "
              "coordinates with -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat\n"
              "target 1 (North tower): it has no geometry\n"
              "target 2 (South tower): it has no geometry\n"
              "target 3 (Mast): it has no geometry\n"
              "kestrava-plan: no target got a route, so no output was replaced\n");
    const std::string noColumns = dir.in("names.csv").string();
    writeFile(noColumns, "name,k310SearchType\na,3\n");
    EXPECT_EQ(TargetSource(noColumns).notices(),
              std::vector<std::string>{"layer names: its features have no geometry: name a CSV "
                                       "file's coordinate columns with -oo "
                                       "X_POSSIBLE_NAMES=COLUMN -oo Y_POSSIBLE_NAMES=COLUMN (or "
                                       "a WKT column with -oo GEOM_POSSIBLE_NAMES=COLUMN)"});
    EXPECT_EQ(readTargets(noColumns).at(0).failure, "it has no geometry");
    const std::string nullGeometry = dir.in("null.geojson").string();
    writeFile(nullGeometry, R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                            R"("id":4,"properties":{"k310SearchType":3},"geometry":null}]})");
    EXPECT_EQ(readTargets(nullGeometry).at(0).failure, "it has no geometry");
    EXPECT_TRUE(TargetSource(nullGeometry).notices().empty());
}

// ogr2ogr -f KML writes a list field as a <SimpleArrayField>, which GDAL's KML readers leave
// out: the source names it, and the program's line says how to write the file instead.
TEST(KmlArrayFields, AreNamedAndTheMissingTowerSaysHowToWriteTheFile) {
    ScratchDir dir;
    const std::string path = dir.in("towers.kml").string();
    // As ogr2ogr -f KML writes a GeoJSON tower with its position.
    writeFile(path, R"(<?xml version="1.0" encoding="utf-8" ?>
<kml xmlns="http://www.opengis.net/kml/2.2">
<Document id="root_doc">
<Schema name="towers" id="towers">
	<SimpleField name="k310SearchType" type="int"></SimpleField>
	<SimpleArrayField name="ironTowerLocation" type="float"></SimpleArrayField>
</Schema>
<Folder><name>towers</name>
  <Placemark>
	<name>pylon</name>
	<ExtendedData><SchemaData schemaUrl="#towers">
		<SimpleData name="k310SearchType">3</SimpleData>
		<SimpleData name="ironTowerLocation">(3:8.5,47.25,431.5)</SimpleData>
	</SchemaData></ExtendedData>
      <Point><coordinates>8.501,47.251</coordinates></Point>
  </Placemark>
</Folder>
</Document></kml>
)");
    EXPECT_EQ(TargetSource(path).droppedArrayFields(), std::set<std::string>{"ironTowerLocation"});
    const ProgramRun run = runProgram({kFakePlugin, "-o", dir.out("routes.geojson"), path}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "target 1 (pylon): ironTowerLocation: missing (the KML file holds it as an "
                       "array "
                       "field, which GDAL's KML readers drop: write the KML with ogr2ogr "
                       "-mapFieldType RealList=String)\n"
                       "kestrava-plan: no target got a route, so no output was replaced\n");
}

// ---- Through the program ----

// Standard input of the programs started meanwhile comes from `path`.
class StandardInputFrom {
public:
    explicit StandardInputFrom(const std::string& path)
        : saved_(dup(0)), file_(open(path.c_str(), O_RDONLY)) {
        EXPECT_GE(file_, 0) << path;
        dup2(file_, 0);
    }
    ~StandardInputFrom() {
        dup2(saved_, 0);
        close(saved_);
        close(file_);
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;

private:
    int saved_;
    int file_;
};

// The "target" of every route line of the routes file `path`, in order.
std::vector<std::string> routeTargets(const std::string& path) {
    std::vector<std::string> targets;
    GDALDatasetUniquePtr routes(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    if (!routes) {
        ADD_FAILURE() << "cannot open " << path;
        return targets;
    }
    for (auto& feature : *routes->GetLayer(0))
        if (wkbFlatten(feature->GetGeometryRef()->getGeometryType()) == wkbLineString)
            targets.push_back(feature->GetFieldAsString("target"));
    return targets;
}

// The properties that --field does not map are found under their cut names, with one line
// saying so; a tower search without its datum elevation is refused before planning.
TEST(ReadTargetsInTheProgram, ShapefileWithCutNamesIsPlannedUnderItsFeatureIds) {
    ScratchDir dir;
    const std::string routes = dir.out("routes.geojson");
    const ProgramRun run =
        runProgram({kFakePlugin, "--field", "k310SearchType=k310Search", "-o", routes,
                    shapefileCopy(dir)},
                   dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err,
              "kestrava-plan: layer towers: ironTowerLocation read from field ironTowerL, "
              "relativeHeight from relativeHe, stripeCount from stripeCoun\n"
              "target 0 (North tower): datumElevation: missing\n"
              "target 1 (South tower): datumElevation: missing\n");
    EXPECT_EQ(routeTargets(routes), (std::vector<std::string>{"2"}));
}

// CSV has no way to be known but by its extension, which standard input lacks.
TEST(ReadTargetsInTheProgram, CsvOnStandardInput) {
    ScratchDir dir;
    const std::string routes = dir.out("routes.geojson");
    const StandardInputFrom input(csvCopy(dir));
    const ProgramRun run =
        runProgram({kFakePlugin, "-oo", "X_POSSIBLE_NAMES=lon", "-oo", "Y_POSSIBLE_NAMES=lat",
                    "-oo", "AUTODETECT_TYPE=YES", "-where", "k310SearchType = 1", "-o", routes,
                    "-"},
                   dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(routeTargets(routes), std::vector<std::string>{"3"});
}

TEST(ReadTargetsInTheProgram, StandardInputWithLayerIdsAndAFilter) {
    ScratchDir dir;
    const std::string routes = dir.out("routes.geojson");
    const StandardInputFrom input(kReference);
    const ProgramRun run = runProgram(
        {kFakePlugin, "-where", "k310SearchType <> 3", "--id-field", "name", "-o", routes, "-"},
        dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(routeTargets(routes), std::vector<std::string>{"Mast"});
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;  ///< before the GPKG of two layers
    std::string message;  ///< how the one line on standard error starts, "%s" for the source
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BadSourceOption : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BadSourceOption, EndsWithExitCode2NamingIt) {
    ScratchDir dir;
    const std::string source = twoLayerGpkg(dir);
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.begin(), kFakePlugin);
    arguments.push_back("-o");
    arguments.push_back(dir.out("routes.geojson"));
    arguments.push_back(source);
    const ProgramRun run = runProgram(arguments, dir);
    EXPECT_EQ(run.exitCode, 2);
    const std::string start = CPLString().Printf(GetParam().message.c_str(), source.c_str());
    EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
    EXPECT_EQ(testing::lineCount(run.err), 1) << run.err;
    EXPECT_TRUE(dir.outputs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ReadTargetsInTheProgram, BadSourceOption,
    ::testing::Values(
        UsageCase{"UnknownLayer",
                  {"-l", "towers", "-l", "pylons"},
                  "kestrava-plan: -l pylons: %s has no such layer\n"},
        UsageCase{"FilterOgrRefusesAtOnce",
                  {"-l", "masts", "-where", "stripeCount <"},
                  "kestrava-plan: -where \"stripeCount <\": "},
        UsageCase{"FilterOnAFieldThatIsNotThere",
                  {"-where", "height > 3"},
                  "kestrava-plan: -where \"height > 3\": "},
        UsageCase{"IdFieldMissing",
                  {"--id-field", "fid_text"},
                  "kestrava-plan: --id-field fid_text: layer towers of %s has no such field\n"},
        UsageCase{"MappedFieldNowhere",
                  {"--field", "k310SearchType=k310Search"},
                  "kestrava-plan: --field k310SearchType=k310Search: no layer read from %s has "
                  "the field k310Search (nearest: k310SearchType)\n"},
        UsageCase{"MappedFieldMisspelt",
                  {"--field", "relativeHeight=relativHeigth"},
                  "kestrava-plan: --field relativeHeight=relativHeigth: no layer read from %s "
                  "has the field relativHeigth (nearest: relativeHeight)\n"},
        UsageCase{"NameFieldMisspelt",
                  {"--name-field", "nmae"},
                  "kestrava-plan: --name-field nmae: no layer read from %s has such a field "
                  "(nearest: name)\n"},
        UsageCase{"IdFieldMisspelt",
                  {"--id-field", "Stripe_Count"},
                  "kestrava-plan: --id-field Stripe_Count: layer towers of %s has no such field "
                  "(nearest: stripeCount)\n"},
        UsageCase{"PropertyMisspelt",
                  {"--field", "relativHeight=relativeHeight"},
                  "kestrava-plan: --field relativHeight=relativeHeight: relativHeight is not a "
                  "property of a target; the nearest is relativeHeight\n"},
        UsageCase{"PropertyNothingLike",
                  {"--field", "altitude=relativeHeight"},
                  "kestrava-plan: --field altitude=relativeHeight: altitude is not a property "
                  "of a target (they are k310SearchType, ironTowerLocation, relativeHeight, "
                  "datumElevation, stripeCount, featureSize, stareTime, transTime, uavSpeed, "
                  "eulerMax, imagingPixel, name)\n"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// ---- Positions in a projected layer's own coordinates ----

// A GeoPackage layer in EPSG:25832 (UTM zone 32 on ETRS89) whose anchors and tower positions,
// text in the field ironTowerLocation, are in the layer's own coordinates, one feature each.
std::string utmTowers(const ScratchDir& dir, const std::vector<std::string>& towers) {
    const std::string path = dir.in("utm.gpkg").string();
    GDALDatasetUniquePtr dataset = create("GPKG", path);
    OGRSpatialReference utm;
    EXPECT_EQ(utm.importFromEPSG(25832), OGRERR_NONE);
    OGRLayer* layer = dataset->CreateLayer("masten", &utm, wkbPoint, nullptr);
    const char* const fields[] = {"k310SearchType", "relativeHeight", "datumElevation",
                                  "stripeCount", "ironTowerLocation"};
    for (const char* name : fields) {
        OGRFieldDefn field(name, OFTString);
        EXPECT_EQ(layer->CreateField(&field), OGRERR_NONE);
    }
    for (const std::string& tower : towers) {
        OGRFeature feature(layer->GetLayerDefn());
        using Setting = std::pair<const char*, const char*>;
        for (const auto& [field, value] :
             {Setting{"k310SearchType", "3"}, Setting{"relativeHeight", "100"},
              Setting{"datumElevation", "726"}, Setting{"stripeCount", "2"}})
            feature.SetField(field, value);
        feature.SetField("ironTowerLocation", tower.c_str());
        feature.SetGeometryDirectly(new OGRPoint(600100.0, 5290100.0));
        EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    return path;
}

// The WGS84 longitude and latitude of a UTM zone 32 position, by GeographicLib (ETRS89 and
// WGS84 differ by less than a metre, which GDAL's transformation between them ignores).
std::vector<double> utm32ToLonLat(double easting, double northing) {
    double lat = 0.0, lon = 0.0;
    GeographicLib::UTMUPS::Reverse(32, true, easting, northing, lat, lon);
    return {lon, lat};
}

// Projected tower positions within the layer's area of use are converted, said once for the
// layer; longitudes and latitudes, and pairs outside the area, are left for the checks.
TEST(ProjectedPositions, AreConvertedFromTheLayersSystemAndSaidOnce) {
    ScratchDir dir;
    const std::string path = utmTowers(
        dir, {"[600000,5290000,726.1]", "600050,5290050", "[8.5,47.25,30]", "[5e6,5e7]"});
    const std::vector<InputTarget> targets = readTargets(path);
    ASSERT_EQ(targets.size(), 4u);
    const auto tower = [&targets](std::size_t i) {
        return targets[i].target.properties().at("ironTowerLocation").getAsDoubles();
    };
    const std::vector<double> first = utm32ToLonLat(600000.0, 5290000.0);
    const std::vector<double> second = utm32ToLonLat(600050.0, 5290050.0);
    ASSERT_EQ(tower(0).size(), 3u);
    EXPECT_NEAR(tower(0)[0], first[0], 1e-7);
    EXPECT_NEAR(tower(0)[1], first[1], 1e-7);
    EXPECT_EQ(tower(0)[2], 726.1) << "the height is kept";
    ASSERT_EQ(tower(1).size(), 2u);
    EXPECT_NEAR(tower(1)[0], second[0], 1e-7);
    EXPECT_NEAR(tower(1)[1], second[1], 1e-7);
    EXPECT_EQ(tower(2), (std::vector<double>{8.5, 47.25, 30.0}));
    EXPECT_EQ(tower(3), (std::vector<double>{5e6, 5e7}));
    ASSERT_EQ(targets[0].notes.size(), 1u);
    EXPECT_EQ(targets[0].notes[0].line,
              "ironTowerLocation [600000,5290000,726.1] is in EPSG:25832, the reference system "
              "of layer masten: converted to WGS84 longitude and latitude (as is every such "
              "position of the layer)");
    for (std::size_t i = 1; i < targets.size(); ++i) EXPECT_TRUE(targets[i].notes.empty()) << i;
}

// Through the program: the tower is planned from its converted position, the line said once.
TEST(ProjectedPositions, ProgramPlansTheConvertedTowerAndSaysSoOnce) {
    ScratchDir dir;
    const std::string path =
        utmTowers(dir, {"[600000,5290000,726.1]", "[600050,5290050,726.1]"});
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.geojson").string(), path}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err,
              "target 1: ironTowerLocation [600000,5290000,726.1] is in "
              "EPSG:25832, the reference system of layer masten: converted to WGS84 longitude "
              "and latitude (as is every such position of the layer)\n");
}

// ---- List texts ----

struct ListCase {
    const char* text;
    std::optional<std::vector<double>> list;      ///< listText()
    std::optional<std::vector<double>> position;  ///< positionListText()
};

TEST(ListText, ListsOfNumbersInEveryNotationAndNothingElse) {
    using List = std::optional<std::vector<double>>;
    const List none;
    const ListCase cases[] = {
        {"[8.5, 47.25, 431.5]", List({8.5, 47.25, 431.5}), List({8.5, 47.25, 431.5})},
        {"  [ 1, 2 ]  ", List({1, 2}), List({1, 2})},
        {"[]", List(std::vector<double>{}), List(std::vector<double>{})},
        {"[8.5, \"north\"]", none, none},
        {"[8.5, 47.25", none, none},
        {"(3:8.5,47.25,431.5)", List({8.5, 47.25, 431.5}), List({8.5, 47.25, 431.5})},
        {"(2: 8.5, 47.25)", List({8.5, 47.25}), List({8.5, 47.25})},
        {"(0:)", List(std::vector<double>{}), List(std::vector<double>{})},
        {"(2:8.5,47.25,431.5)", none, none},  // the count does not match
        {"(3:8.5,47.25,)", none, none},
        {"(3:8.5,47.25,431.5) and more", none, none},
        {"(approx. 8.5)", none, none},
        {"8.5,47.25", none, List({8.5, 47.25})},
        {" 8.5 , 47.25 , 431.5 ", none, List({8.5, 47.25, 431.5})},
        {"1e1,-2.5e-1,3,4", none, List({10, -0.25, 3, 4})},
        {"1,2,3,4,5", none, none},  // not a position
        {"8.5", none, none},
        {"8.5,north", none, none},
        {"8.5,,47.25", none, none},
        {"", none, none},
        {"north", none, none},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(listText(c.text), c.list);
        EXPECT_EQ(positionListText(c.text), c.position);
    }
}

// ---- Coordinates ----

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

using Vertices = std::vector<std::array<double, 3>>;

struct CoordinateFeature {
    Vertices vertices;        ///< one vertex for a point, several for a line
    Vertices expected;        ///< in WGS84 longitude and latitude, when it is read
    std::string failure;      ///< otherwise why not
};

struct CoordinateCase {
    const char* name;
    const char* crs;  ///< as OGRSpatialReference::SetFromUserInput takes it
    std::vector<CoordinateFeature> features;
    double tolerance;  ///< degrees (metres for Z)
};

void PrintTo(const CoordinateCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<OGRGeometry> geometryOf(const Vertices& vertices) {
    if (vertices.size() == 1)
        return std::make_unique<OGRPoint>(vertices[0][0], vertices[0][1], vertices[0][2]);
    auto line = std::make_unique<OGRLineString>();
    for (const auto& v : vertices) line->addPoint(v[0], v[1], v[2]);
    return line;
}

std::string writeCoordinates(const ScratchDir& dir, const CoordinateCase& c) {
    const std::string path = dir.in("coordinates.gpkg").string();
    // GeoPackage cannot keep an infinite extent in its table of contents, and says so.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    struct PopHandler {
        ~PopHandler() { CPLPopErrorHandler(); }
    } popHandler;
    GDALDatasetUniquePtr dataset = create("GPKG", path);
    OGRSpatialReference crs;
    EXPECT_EQ(crs.SetFromUserInput(c.crs), OGRERR_NONE) << c.crs;
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = dataset->CreateLayer("targets", &crs, wkbUnknown, nullptr);
    EXPECT_NE(layer, nullptr);
    for (const CoordinateFeature& feature : c.features) {
        OGRFeature written(layer->GetLayerDefn());
        written.SetGeometryDirectly(geometryOf(feature.vertices).release());
        EXPECT_EQ(layer->CreateFeature(&written), OGRERR_NONE);
    }
    return path;
}

class Coordinates : public ::testing::TestWithParam<CoordinateCase> {};

TEST_P(Coordinates, BecomeLonLatOrFailTheirTargetAlone) {
    const CoordinateCase& c = GetParam();
    ScratchDir dir;
    const std::string path = writeCoordinates(dir, c);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<InputTarget> targets = readTargets(path);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);  // never a long search inside the transformation
    ASSERT_EQ(targets.size(), c.features.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE("feature " + std::to_string(i));
        const CoordinateFeature& want = c.features[i];
        EXPECT_EQ(targets[i].failure, want.failure);
        const std::vector<Coordinate>& vertices = targets[i].target.shape().vertices();
        ASSERT_EQ(vertices.size(), want.expected.size());
        for (std::size_t k = 0; k < vertices.size(); ++k) {
            EXPECT_NEAR(vertices[k].longitude, want.expected[k][0], c.tolerance);
            EXPECT_NEAR(vertices[k].latitude, want.expected[k][1], c.tolerance);
            EXPECT_EQ(vertices[k].altitude, want.expected[k][2]);  // heights are not moved
        }
    }
}

// EPSG:3857 by hand: x = R * lon and y = R * ln(tan(pi/4 + lat/2)) with R = 6378137 m, so
// lon 10 degrees is x = R * pi / 18 and lat 45 degrees is y = R * asinh(1).
const double kMercatorX10 = 1113194.9079327357;
const double kMercatorY45 = 5621521.486192066;

const char* const kCannotConvert = "cannot convert its geometry to WGS84 longitude and latitude";

INSTANTIATE_TEST_SUITE_P(
    ReadTargets, Coordinates,
    ::testing::Values(
        CoordinateCase{"Wgs84In3dKeptAsItIs",
                       "EPSG:4979",
                       {{{{8.123456789012345, 47.98765432109876, 501.125}},
                         {{8.123456789012345, 47.98765432109876, 501.125}},
                         ""}},
                       0.0},
        CoordinateCase{"WebMercatorTransformed",
                       "EPSG:3857",
                       {{{{kMercatorX10, kMercatorY45, 250.5}}, {{10.0, 45.0, 250.5}}, ""},
                        {{{0.0, 0.0, 0.0}, {-kMercatorX10, -kMercatorY45, 1.0}},
                         {{0.0, 0.0, 0.0}, {-10.0, -45.0, 1.0}},
                         ""}},
                       1e-9},
        CoordinateCase{"AbsurdWebMercatorFailsAtOnce",
                       "EPSG:3857",
                       {{{{1e17, 1e17, 0.0}},
                         {},
                         "vertex 1 has coordinates too large for its coordinate reference "
                         "system"},
                        {{{kMercatorX10, kMercatorY45, 0.0}}, {{10.0, 45.0, 0.0}}, ""}},
                       1e-9},
        CoordinateCase{"FarOutsideTheAreaOfUseFailsAtOnce",
                       "EPSG:32632",
                       {{{{500000.0, 5000000.0, 0.0}, {5e8, 5000000.0, 0.0}},
                         {},
                         "vertex 2 lies far outside the area of use of its coordinate reference "
                         "system"}},
                       1e-9},
        CoordinateCase{"GeographicBeyondAnyLongitudeFails",
                       "EPSG:4258",
                       {{{{2e4, 47.0, 0.0}},
                         {},
                         "vertex 1 has coordinates too large for its coordinate reference "
                         "system"}},
                       1e-9},
        CoordinateCase{"UntransformableFeatureFailsAlone",
                       "+proj=ortho +lat_0=47 +lon_0=8 +datum=WGS84 +units=m +no_defs",
                       {{{{0.0, 0.0, 5.0}}, {{8.0, 47.0, 5.0}}, ""},
                        {{{0.0, 0.0, 0.0}, {1e7, 0.0, 0.0}}, {}, kCannotConvert},
                        {{{0.0, 0.0, 7.0}}, {{8.0, 47.0, 7.0}}, ""}},
                       1e-9},
        CoordinateCase{"NotANumberVertexNamed",
                       "EPSG:4326",
                       {{{{8.0, 47.0, 0.0}, {8.1, 47.0, 0.0}, {kNaN, 47.2, 0.0}},
                         {},
                         "vertex 3 is not a finite position"},
                        {{{8.0, 47.0, 0.0}}, {{8.0, 47.0, 0.0}}, ""}},
                       0.0},
        CoordinateCase{"InfiniteVertexNamedBeforeAnyTransformation",
                       "EPSG:3857",
                       {{{{0.0, 0.0, 0.0}, {kInfinity, 0.0, 0.0}},
                         {},
                         "vertex 2 is not a finite position"}},
                       0.0}),
    [](const ::testing::TestParamInfo<CoordinateCase>& info) {
        return std::string(info.param.name);
    });

TEST(ReadTargetsInTheProgram, TargetsThatCannotBeConvertedFailAloneAndQuickly) {
    ScratchDir dir;
    const CoordinateCase absurd = {"",
                                   "EPSG:3857",
                                   {{{{1e17, 1e17, 0.0}}, {}, ""},
                                    {{{kMercatorX10, kMercatorY45, 0.0}}, {}, ""}},
                                   0.0};
    const std::string routes = dir.out("routes.geojson");
    const ProgramRun run =
        runProgram({kFakePlugin, "-o", routes, writeCoordinates(dir, absurd)}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "target 1: vertex 1 has coordinates too large for its coordinate reference "
              "system\n");
    EXPECT_EQ(routeTargets(routes), std::vector<std::string>{"2"});
    EXPECT_LT(run.seconds, 10.0);
}

}  // namespace
}  // namespace tq::cpl::msn
