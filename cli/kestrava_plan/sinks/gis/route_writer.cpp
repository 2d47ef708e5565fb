#include "cli/kestrava_plan/sinks/gis/route_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/commit/checked_files.h"
#include "cli/kestrava_plan/commit/descriptor_path.h"
#include "cli/kestrava_plan/gdal_message.h"
#include "cli/kestrava_plan/sinks/gis/driver_quirks.h"
#include "cli/kestrava_plan/sinks/gis/point_spool.h"
#include "cli/kestrava_plan/sinks/gis/route_fields.h"
#include "cli/kestrava_plan/route_measures.h"
#include "cli/kestrava_plan/route_properties.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/xml_text.h"

namespace tq::cpl::msn {
namespace {

// Fields of the clearance from conductors and towers, with --conductors or --no-fly.
const FieldDefinition kConductorLineField = {"minConductorClearance", OFTReal, "minCondCl"};
const FieldDefinition kConductorPointField = {"conductorClearance", OFTReal, "condClear"};

void setOptionalReal(OGRFeature& feature, int field, std::optional<double> value) {
    if (value && std::isfinite(*value))
        feature.SetField(field, *value);
    else
        feature.SetFieldNull(field);
}

bool hasFinitePosition(const Coordinate& p) {
    return std::isfinite(p.longitude) && std::isfinite(p.latitude) && std::isfinite(p.altitude);
}

// `path` is the name under which the file is written, `name` the one the user knows.
[[noreturn]] void writeFailure(const std::string& name, const std::string& path,
                               const char* what) {
    const std::string reason = gdalMessageAbout(path, name);
    throw RunError("cannot write " + name + ": " + what + (reason.empty() ? "" : ": " + reason));
}

bool failedSinceReset() {
    return CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal;
}

// ---- Features ----

// A value that does not apply is left unset: every format reads it back as null, and GeoJSON
// does not spell out a null member on every waypoint.
void setOptionalInteger(OGRFeature& feature, int field, std::optional<int> value) {
    if (value) feature.SetField(field, *value);
}

}  // namespace


// The dataset, its layers and their field indices.
class RouteSink::Layers {
public:
    Layers(GDALDriver& driver, const std::string& path, const std::string& name,
           const CreationOptions& user, const RouteContent& content)
        : name_(name),
          path_(path),
          userLayerOptions_(user.layer),
          terrain_(content.terrain),
          obstacles_(content.obstacles),
          sorties_(content.sorties),
          maxSpeed_(content.maxSpeed) {
        seaLevelOutput_ = content.altitudes == HeightReference::Ellipsoid &&
                          altitudesAboveSeaLevel(driver);
        if (seaLevelOutput_) geoids_.emplace();  // fails here, not on a planning thread
        setOutputSrs(driver, content.srs);
        CPLErrorReset();
        if (content.update)
            openForUpdate(driver, path);
        else
            create(driver, path, user);
        xmlFormat_ = writesXml(driver);
        shortNames_ = isShapefile(driver);
        textLimit_ = isShapefile(driver) ? kShapefileTextBytes : 0;
        createLayers(driver, layoutFor(driver), path);
        if (lineLayer_ != nullptr) {
            addFields(lineLayer_, kLineFields, lineFields_);
            if (terrain_) addFields(lineLayer_, kTerrainLineFields, terrainLineFields_);
            if (obstacles_) conductorLineField_ = addField(lineLayer_, kConductorLineField);
            if (sorties_) routeSortieField_ = addField(lineLayer_, kSortieFields[kSortie]);
            addFormatFields(lineLayer_, driver);
            lineFormat_ = formatFields(lineLayer_, driver);
        }
        addFields(pointLayer_, kPointFields, pointFields_);
        if (terrain_) addFields(pointLayer_, kTerrainPointFields, terrainPointFields_);
        if (obstacles_) conductorPointField_ = addField(pointLayer_, kConductorPointField);
        addFormatFields(pointLayer_, driver);
        pointFormat_ = formatFields(pointLayer_, driver);
        if (sorties_) createSortieLayer(driver, layoutFor(driver));
        if (!updating_) inTransaction_ = dataset_->StartTransaction(FALSE) == OGRERR_NONE;
        CPLErrorReset();
    }

    ~Layers() {
        if (!dataset_) return;
        const CPLErrorStateBackuper keep;  // an unfinished sink is discarded: its errors too
        CPLPushErrorHandler(CPLQuietErrorHandler);
        if (inTransaction_) dataset_->RollbackTransaction();
        dataset_.reset();
        CPLPopErrorHandler();
    }

    // Writes one sortie's line: the whole flight from launch to landing.
    void writeSortie(const PlannedSortie& sortie) {
        if (sortieLayer_ == nullptr) return;
        OGRFeatureUniquePtr feature(new OGRFeature(sortieLayer_->GetLayerDefn()));
        std::string targets;
        for (const std::string& id : sortie.ids) targets += (targets.empty() ? "" : ",") + id;
        if (textLimit_ > 0 && targets.size() > textLimit_)
            throw RunError("cannot write " + name_ + ": the targets of sortie " +
                           std::to_string(sortie.number) + " do not fit the format's " +
                           std::to_string(textLimit_) + " bytes of text");
        feature->SetField(sortieFields_[kSortie], static_cast<int>(sortie.number));
        feature->SetField(sortieFields_[kTargets], text(targets).c_str());
        feature->SetField(sortieFields_[kLaunch], text(sortie.launch).c_str());
        feature->SetField(sortieFields_[kSortieLength], sortie.length);
        feature->SetField(sortieFields_[kSortieDuration], sortie.duration);
        feature->SetField(sortieFields_[kBudget], sortie.budget);
        feature->SetField(sortieFields_[kItems], static_cast<int>(sortie.items()));
        if (sortieConductorField_ >= 0)
            setOptionalReal(*feature, sortieConductorField_, sortie.conductorClearance);
        if (std::isfinite(sortie.focalLength))
            feature->SetField(sortieFields_[kSortieFocalLength], sortie.focalLength);
        else
            feature->SetFieldNull(sortieFields_[kSortieFocalLength]);
        feature->SetField(sortieFields_[kSortieStatus], sortie.status.c_str());
        std::string reason = text(sortie.reason);
        if (textLimit_ > 0 && reason.size() > textLimit_) reason = cutUtf8(reason, textLimit_);
        if (reason.empty())
            feature->SetFieldNull(sortieFields_[kSortieReason]);
        else
            feature->SetField(sortieFields_[kSortieReason], reason.c_str());
        auto line = std::make_unique<OGRLineString>();
        const FlightPosition& launch = sortie.flight.launch;
        line->addPoint(launch.longitude, launch.latitude, launch.altitude);
        for (const FlightLeg& leg : sortie.flight.legs)
            for (const FlightWaypoint& waypoint : leg.waypoints)
                line->addPoint(waypoint.position.longitude, waypoint.position.latitude,
                               waypoint.position.altitude);
        if (toOutputSrs_ && line->transform(toOutputSrs_.get()) != OGRERR_NONE)
            throw RunError("cannot write " + name_ + ": sortie " + std::to_string(sortie.number) +
                           " cannot be transformed to " + srsName_);
        feature->SetGeometryDirectly(line.release());
        if (sortieLayer_->CreateFeature(feature.get()) != OGRERR_NONE)
            writeFailure(name_, path_, "cannot write a sortie");
    }

    // Writes the features prepared for the target, in order.
    void write(PlannedTarget& planned) {
        if (!planned.succeeded()) return;
        if (toOutputSrs_) transformFeatures(planned);
        // Set here, not as the features are built: a mission can still fail as it is staged.
        if (lineLayer_ != nullptr && !planned.features.empty())
            setStatus(*planned.features[0], planned);
        if (routeSortieField_ >= 0 && !planned.features.empty()) {
            if (planned.sortie.number > 0)
                planned.features.front()->SetField(routeSortieField_,
                                                   static_cast<int>(planned.sortie.number));
            else
                planned.features.front()->SetFieldNull(routeSortieField_);
        }
        if (textLimit_ > 0) checkTextFits(planned);
        // The route's line comes first, when the format has one.
        OGRLayer* layer = lineLayer_ != nullptr ? lineLayer_ : pointLayer_;
        for (OGRFeatureUniquePtr& feature : planned.features) {
            if (pointFormat_.routeFid >= 0 && layer == pointLayer_)
                feature->SetField(pointFormat_.routeFid, static_cast<GIntBig>(routes_));
            if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
                writeFailure(name_, path_, "cannot write a feature");
            layer = pointLayer_;
        }
        ++routes_;
    }

    // Builds the target's features; safe on several threads at once (reads only the schema).
    void prepare(PlannedTarget& planned) const {
        planned.features.clear();
        if (!planned.succeeded()) return;
        measureRoute(planned, {maxSpeed_, {}});
        const Route route = planned.plan.path();
        planned.features.reserve(static_cast<std::size_t>(route.count()) + 1);
        std::optional<GeoidPool::Lease> geoid;
        if (geoids_) geoid.emplace(geoids_->borrow());
        const Egm96Geoid* seaLevel = geoid ? &**geoid : nullptr;
        if (lineLayer_ != nullptr)
            planned.features.push_back(lineFeature(planned, route, seaLevel));
        const std::string prefix = text(planned.id) + "/";
        int seq = 0;
        for (const Waypoint& point : route.waypoints())
            planned.features.push_back(pointFeature(planned, point, seq++, prefix, seaLevel));
    }

    void finish() {
        if (spool_) copySpooledPoints();
        if (inTransaction_ && dataset_->CommitTransaction() != OGRERR_NONE)
            writeFailure(name_, path_, "cannot commit the written routes");
        inTransaction_ = false;
        CPLErrorReset();
        dataset_.reset();
        if (failedSinceReset()) writeFailure(name_, path_, "cannot finish it");
        // Some drivers do not notice a failed write (a full disk): the checked files do.
        if (!checkedStem_.empty())
            if (std::optional<std::string> error = writeErrorUnder(checkedStem_))
                throw RunError("cannot write " + name_ + ": " + *error);
    }

private:
    void create(GDALDriver& driver, const std::string& path, const CreationOptions& user) {
        CPLStringList options = datasetOptions(driver);
        addUserOptions(options, user.dataset);
        dataset_.reset(driver.Create(checkedFile(path, driver).c_str(), 0, 0, 0, GDT_Unknown,
                                     options.List()));
        if (!dataset_) writeFailure(name_, path_, "cannot create it");
    }

    // Opens the copy of an existing dataset and deletes our layers from it; the new ones are
    // made in the same transaction, so that a failure leaves the dataset as it was.
    void openForUpdate(GDALDriver& driver, const std::string& path) {
        const char* const drivers[] = {driver.GetDescription(), nullptr};
        dataset_.reset(GDALDataset::Open(checkedFile(path, driver).c_str(),
                                         GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers));
        if (!dataset_) writeFailure(name_, path_, "-update: cannot open it for update");
        updating_ = true;
        inTransaction_ = dataset_->StartTransaction(FALSE) == OGRERR_NONE;
        for (int i = dataset_->GetLayerCount() - 1; i >= 0; --i) {
            const std::string layer = dataset_->GetLayer(i)->GetName();
            if (isOurLayer(layer) && dataset_->DeleteLayer(i) != OGRERR_NONE)
                writeFailure(name_, path_, ("-update: cannot replace the layer " + layer).c_str());
        }
    }

    // Text from the input as the format can hold it: XML formats' drivers escape markup but
    // pass invalid UTF-8 and control characters on, which leaves the document unreadable.
    std::string text(const std::string& value) const {
        return xmlFormat_ ? xmlCharacters(value) : value;
    }

    // The name GDAL is to create: a local file of a driver that writes its text in order goes
    // through the checked file system, which records every failed write of it and of its
    // companions (same stem), as several such drivers do not notice a failed write. Drivers
    // that read back what they wrote through several handles (SQLite's, FlatGeobuf's index)
    // check their writes themselves and write directly.
    std::string checkedFile(const std::string& path, GDALDriver& driver) {
        streaming_ = path.rfind("/vsistdout", 0) == 0 || isStream(path);
        if (path.rfind("/vsi", 0) == 0 || !writesInOrder(driver)) return path;
        const std::string checked = checkedPath(path);
        const std::string local = uncheckedPath(checked);
        const std::size_t slash = local.find_last_of('/');
        const std::size_t dot = local.find_last_of('.');
        checkedStem_ = dot != std::string::npos && dot > slash + 1 ? local.substr(0, dot) : local;
        forgetWriteErrors(checkedStem_);
        return checked;
    }

    void createLayers(GDALDriver& driver, Layout layout, const std::string& path) {
        switch (layout) {
        case Layout::Mixed:
            lineLayer_ = pointLayer_ = createLayer("routes", OGR_GT_SetZ(wkbUnknown), driver);
            break;
        case Layout::RoutePoints:
            pointLayer_ = createLayer("route_points", wkbPoint25D, driver);
            break;
        case Layout::TwoLayers:
            lineLayer_ = createLayer("routes", wkbLineString25D, driver);
            pointLayer_ = createLayer("route_points", wkbPoint25D, driver);
            break;
        case Layout::Spooled:
            lineLayer_ = createLayer("routes", wkbLineString25D, driver);
            spool_ = std::make_unique<PointSpool>(path, name_);
            pointLayer_ = &spool_->layer();
            spooledFrom_ = &driver;
            break;
        }
    }

    // A third layer "sorties" beside the routes' where the format holds several; the one
    // layer's features elsewhere. Formats whose layers cannot take features in turn (KML) or
    // that hold only routes (GPX) get none.
    void createSortieLayer(GDALDriver& driver, Layout layout) {
        if (layout == Layout::TwoLayers)
            sortieLayer_ = createLayer("sorties", wkbLineString25D, driver);
        else if (layout == Layout::Mixed)
            sortieLayer_ = lineLayer_;
        if (sortieLayer_ != nullptr) addFields(sortieLayer_, kSortieFields, sortieFields_);
        if (sortieLayer_ != nullptr && obstacles_)
            sortieConductorField_ = sortieLayer_ == lineLayer_
                                        ? conductorLineField_
                                        : addField(sortieLayer_, kConductorLineField);
    }

    // Creates the format's "route_points" layer and copies the spooled points into it.
    void copySpooledPoints() {
        OGRLayer* points = createLayer("route_points", wkbPoint25D, *spooledFrom_);
        int unused[kPointFieldCount] = {};
        addFields(points, kPointFields, unused);
        spool_->copyInto(*points);
        spool_.reset();
    }

    // Fields through which a format says what the feature's fields do not: LIBKML's altitude
    // mode, and the name of each placemark, points too (KML has a "Name" field of its own, kept
    // in the spool until its layer is made; LIBKML takes "name").
    void addFormatFields(OGRLayer* layer, GDALDriver& driver) {
        const bool libkml = EQUAL(driver.GetDescription(), "LIBKML");
        if (libkml) addField(layer, {libkmlAltitudeModeField(), OFTString});
        const bool spooled = spool_ && layer == pointLayer_;
        if ((libkml || spooled) && layer->GetLayerDefn()->GetFieldIndex("name") < 0)
            addField(layer, {"name", OFTString});
    }

    // The reference system of -t_srs and the transformation into it.
    void setOutputSrs(GDALDriver& driver, const std::string& srs) {
        outputSrs_.SetWellKnownGeogCS("WGS84");
        outputSrs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (srs.empty()) return;
        if (isOneOf(driver, {"KML", "LIBKML", "GPX"}))
            throw RunError("-t_srs " + srs + ": " + driver.GetDescription() +
                           " holds WGS84 longitude and latitude only");
        OGRSpatialReference wgs84 = outputSrs_;
        if (outputSrs_.SetFromUserInput(srs.c_str()) != OGRERR_NONE)
            throw RunError("-t_srs " + srs + ": not a reference system that GDAL knows");
        outputSrs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        toOutputSrs_.reset(OGRCreateCoordinateTransformation(&wgs84, &outputSrs_));
        if (!toOutputSrs_)
            throw RunError("-t_srs " + srs + ": no transformation from WGS84 to it");
        srsName_ = srs;
    }

    // The target's geometries in the -t_srs system; on the writing thread, which owns the
    // transformation.
    void transformFeatures(PlannedTarget& planned) {
        for (OGRFeatureUniquePtr& feature : planned.features) {
            OGRGeometry* geometry = feature->GetGeometryRef();
            if (geometry != nullptr && geometry->transform(toOutputSrs_.get()) != OGRERR_NONE)
                throw RunError("cannot write " + name_ + ": target " + planned.id +
                               ": its route cannot be transformed to " + srsName_);
        }
    }

    // Whether the route passed every check, and why not.
    void setStatus(OGRFeature& line, const PlannedTarget& planned) const {
        line.SetField(lineFields_[kStatus], planned.status());
        std::string reason = text(planned.reason());
        if (reason.empty()) {
            line.SetFieldNull(lineFields_[kReason]);
            return;
        }
        // A reason is the run's own line: cut to what a shapefile holds rather than refused.
        if (textLimit_ > 0 && reason.size() > textLimit_) reason = cutUtf8(reason, textLimit_);
        line.SetField(lineFields_[kReason], reason.c_str());
    }

    static std::string cutUtf8(const std::string& text, std::size_t bytes) {
        std::size_t cut = bytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        return text.substr(0, cut);
    }

    // A text longer than the format holds would be cut short by the driver: refused instead.
    void checkTextFits(const PlannedTarget& planned) const {
        for (const OGRFeatureUniquePtr& feature : planned.features) {
            for (int i = 0; i < feature->GetFieldCount(); ++i) {
                const OGRFieldDefn& field = *feature->GetFieldDefnRef(i);
                if (field.GetType() != OFTString || !feature->IsFieldSetAndNotNull(i)) continue;
                const std::size_t bytes = std::strlen(feature->GetFieldAsString(i));
                if (bytes <= textLimit_) continue;
                throw RunError("cannot write " + name_ + ": target " + planned.id + ": its " +
                               field.GetNameRef() + " is " + std::to_string(bytes) +
                               " bytes long, more than a shapefile's text field holds (" +
                               std::to_string(textLimit_) +
                               "); write a GeoPackage (.gpkg) to keep it whole");
            }
        }
    }

    OGRLayer* createLayer(const char* layerName, OGRwkbGeometryType type, GDALDriver& driver) {
        CPLStringList options = layerOptions(driver);
        // A stream has no room for the files a format writes beside its main one (CSV's .csvt
        // and .prj): its text stays alone, in WGS84 as ever.
        const bool stream = streaming_ && EQUAL(driver.GetDescription(), "CSV");
        if (stream) options.SetNameValue("CREATE_CSVT", "NO");
        addUserOptions(options, userLayerOptions_);
        OGRLayer* layer =
            dataset_->CreateLayer(layerName, stream ? nullptr : &outputSrs_, type, options.List());
        if (layer == nullptr) writeFailure(name_, path_, "cannot create a layer");
        return layer;
    }

    // Creates the fields that the layer lacks (a format's own field of the same name is used
    // as it is: KML's "Name") and notes every field's index.
    template <std::size_t N>
    void addFields(OGRLayer* layer, const FieldDefinition (&fields)[N], int (&indices)[N]) {
        for (std::size_t i = 0; i < N; ++i) indices[i] = addField(layer, fields[i]);
    }

    // The index of the field, created unless the layer has it. A format that would store it
    // under another name (a shapefile cuts names to 10 characters) is refused: every reader
    // must find the documented names.
    int addField(OGRLayer* layer, const FieldDefinition& definition) {
        const char* name =
            shortNames_ && definition.shortName != nullptr ? definition.shortName : definition.name;
        const int existing = layer->GetLayerDefn()->GetFieldIndex(name);
        if (existing >= 0) return existing;
        OGRFieldDefn field(name, definition.type);
        if (layer->CreateField(&field) != OGRERR_NONE)
            writeFailure(name_, path_, (std::string("cannot create the field ") + name).c_str());
        const int created = layer->GetLayerDefn()->GetFieldIndex(name);
        if (created < 0)
            throw RunError("cannot write " + name_ + ": the format does not keep the field name " +
                           name);
        return created;
    }

    // Fields of the format's own schema (GPX, KML) that carry a name, the altitude or the route.
    struct FormatFields {
        int name = -1;
        int ele = -1;
        int routeFid = -1;
        int routeName = -1;
        int altitudeMode = -1;
    };

    // In KML and GPX "name" is the format's own, what viewers show: it gets "target ID (NAME)".
    // Elsewhere it is the input's name, as written with the other fields.
    static FormatFields formatFields(OGRLayer* layer, GDALDriver& driver) {
        const OGRFeatureDefn& definition = *layer->GetLayerDefn();
        const bool ownName = namesItsFeatures(driver);
        return {ownName ? definition.GetFieldIndex("name") : -1, definition.GetFieldIndex("ele"),
                definition.GetFieldIndex("route_fid"), definition.GetFieldIndex("route_name"),
                definition.GetFieldIndex(libkmlAltitudeModeField())};
    }

    // Route altitudes are above mean sea level: LIBKML says so per geometry.
    static void setAbsoluteAltitudes(OGRFeature& feature, const FormatFields& format) {
        if (format.altitudeMode >= 0) feature.SetField(format.altitudeMode, "absolute");
    }

    OGRFeatureUniquePtr lineFeature(const PlannedTarget& planned, const Route& route,
                                    const Egm96Geoid* seaLevel) const {
        OGRFeatureUniquePtr feature(new OGRFeature(lineLayer_->GetLayerDefn()));
        feature->SetField(lineFields_[kLineTarget], text(planned.id).c_str());
        const std::optional<std::string> instruction =
            stringProperty(route.properties(), "searchParams");
        if (instruction)
            feature->SetField(lineFields_[kSearchParams], text(*instruction).c_str());
        else
            feature->SetFieldNull(lineFields_[kSearchParams]);
        const std::optional<double> spacing =
            doubleProperty(planned.target.properties(), "routeSpacing");
        if (spacing)
            feature->SetField(lineFields_[kRouteSpacing], *spacing);
        else
            feature->SetFieldNull(lineFields_[kRouteSpacing]);
        feature->SetField(lineFields_[kPointCount], route.count());
        if (!planned.name.empty())
            feature->SetField(lineFields_[kLineName], text(planned.name).c_str());
        feature->SetField(lineFields_[kLength], planned.length);
        if (std::isfinite(planned.duration))
            feature->SetField(lineFields_[kDuration], planned.duration);
        else
            feature->SetFieldNull(lineFields_[kDuration]);
        // The zoom the camera model chose: the operator sets it by hand where a mission
        // cannot carry it (PX4's).
        const std::optional<double> focal = doubleProperty(route.properties(), "focalLength");
        if (focal && std::isfinite(*focal))
            feature->SetField(lineFields_[kFocalLength], *focal);
        else
            feature->SetFieldNull(lineFields_[kFocalLength]);
        if (lineFormat_.name >= 0)
            feature->SetField(lineFormat_.name, text(targetLabel(planned)).c_str());
        if (terrain_) setMinClearance(*feature, planned);
        if (obstacles_) setOptionalReal(*feature, conductorLineField_, planned.obstacles.nearest);
        setAbsoluteAltitudes(*feature, lineFormat_);
        auto line = std::make_unique<OGRLineString>();
        line->setNumPoints(route.count(), FALSE);
        int vertices = 0;
        for (const Waypoint& point : route.waypoints()) {
            const Coordinate& p = point.position();
            if (hasFinitePosition(p))
                line->setPoint(vertices++, p.longitude, p.latitude, outputAltitude(p, seaLevel));
        }
        line->setNumPoints(vertices, FALSE);
        feature->SetGeometryDirectly(line.release());
        return feature;
    }

    // The altitude as the format holds it: above mean sea level in KML and GPX.
    // `seaLevel` is the geoid to convert ellipsoid heights with, or null to keep them.
    static double outputAltitude(const Coordinate& p, const Egm96Geoid* seaLevel) {
        if (seaLevel == nullptr || std::abs(p.latitude) > 90.0) return p.altitude;
        try {
            return seaLevel->seaLevelHeight(p.longitude, p.latitude, p.altitude);
        } catch (const std::runtime_error&) {
            return p.altitude;  // not reached for a finite position: the grid is global
        }
    }

    // The route's least clearance; null unless the terrain under all of it is known, as the
    // least clearance of a route partly over unknown terrain is not known either.
    void setMinClearance(OGRFeature& feature, const PlannedTarget& planned) const {
        const int field = terrainLineFields_[kMinClearance];
        if (planned.terrain.profile && planned.terrain.profile->least &&
            !planned.terrain.profile->firstUnknown)
            feature.SetField(field, planned.terrain.profile->least->clearance);
        else
            feature.SetFieldNull(field);
    }

    // The terrain under the point, in the reference of the point's altitude as written.
    void setPointTerrain(OGRFeature& feature, const PlannedTarget& planned, int seq,
                         const Coordinate& position, const Egm96Geoid* seaLevel) const {
        const auto i = static_cast<std::size_t>(seq);
        const std::optional<TerrainProfile>& profile = planned.terrain.profile;
        const PointTerrain* point =
            profile && i < profile->points.size() ? &profile->points[i] : nullptr;
        std::optional<double> terrain = point ? point->terrainHeight : std::nullopt;
        if (terrain) {
            const Coordinate ground{position.longitude, position.latitude, *terrain};
            terrain = outputAltitude(ground, seaLevel);
        }
        const std::pair<int, std::optional<double>> values[] = {
            {terrainPointFields_[kTerrain], terrain},
            {terrainPointFields_[kClearance], point ? point->clearance : std::nullopt}};
        for (const auto& [field, value] : values) {
            if (value)
                feature.SetField(field, *value);
            else
                feature.SetFieldNull(field);
        }
    }

    OGRFeatureUniquePtr pointFeature(const PlannedTarget& planned, const Waypoint& point, int seq,
                                     const std::string& namePrefix,
                                     const Egm96Geoid* seaLevel) const {
        OGRFeatureUniquePtr feature(new OGRFeature(pointLayer_->GetLayerDefn()));
        const bool action = isActionPoint(point);
        feature->SetField(pointFields_[kPointTarget], text(planned.id).c_str());
        feature->SetField(pointFields_[kSeq], seq);
        feature->SetField(pointFields_[kKind], action ? "action" : "waypoint");
        setOptionalInteger(*feature, pointFields_[kActionType],
                           action ? point.integerValue("actionType") : std::nullopt);
        setOptionalInteger(*feature, pointFields_[kMotionType], point.integerValue("motionType"));
        setOptionalInteger(*feature, pointFields_[kIndex], point.integerValue("index"));
        if (pointFormat_.name >= 0)
            feature->SetField(pointFormat_.name, (namePrefix + std::to_string(seq)).c_str());
        if (terrain_) setPointTerrain(*feature, planned, seq, point.position(), seaLevel);
        if (obstacles_) {
            const auto i = static_cast<std::size_t>(seq);
            const std::vector<double>& points = planned.obstacles.points;
            setOptionalReal(*feature, conductorPointField_,
                            i < points.size() ? std::optional<double>(points[i]) : std::nullopt);
        }
        if (pointFormat_.routeName >= 0)
            feature->SetField(pointFormat_.routeName, text(targetLabel(planned)).c_str());
        setAbsoluteAltitudes(*feature, pointFormat_);
        const Coordinate& p = point.position();
        if (hasFinitePosition(p)) {
            const double altitude = outputAltitude(p, seaLevel);
            feature->SetGeometryDirectly(new OGRPoint(p.longitude, p.latitude, altitude));
            if (pointFormat_.ele >= 0) feature->SetField(pointFormat_.ele, altitude);
        }
        return feature;
    }

    std::string name_;
    std::string path_;  ///< the file as it is written: a temporary name
    OGRSpatialReference outputSrs_;  ///< the layers' reference system (WGS84 unless -t_srs)
    std::unique_ptr<OGRCoordinateTransformation> toOutputSrs_;  ///< null for WGS84
    std::string srsName_;  ///< -t_srs as given
    std::vector<std::string> userLayerOptions_;
    bool streaming_ = false;       ///< written to standard output
    bool xmlFormat_ = false;       ///< the format is an XML document
    bool shortNames_ = false;      ///< field names of at most 10 characters (shapefiles)
    std::size_t textLimit_ = 0;    ///< bytes a text field holds; 0 for no limit
    std::string checkedStem_;      ///< local path of the output without extension; "" for /vsi
    GDALDatasetUniquePtr dataset_;
    bool inTransaction_ = false;
    bool updating_ = false;  ///< our layers replaced in an existing dataset
    OGRLayer* lineLayer_ = nullptr;   ///< null where routes are only their points (GPX)
    OGRLayer* pointLayer_ = nullptr;  ///< the line layer too where lines and points mix; the
                                      ///< spool's where the points wait
    std::unique_ptr<PointSpool> spool_;     ///< the points until the lines are written (KML)
    GDALDriver* spooledFrom_ = nullptr;     ///< the driver that makes their final layer
    int lineFields_[kLineFieldCount] = {};
    int pointFields_[kPointFieldCount] = {};
    bool terrain_ = false;  ///< the terrain fields are written
    bool obstacles_ = false;  ///< the conductor clearance fields are written
    int conductorLineField_ = -1;
    int conductorPointField_ = -1;
    int sortieConductorField_ = -1;
    bool sorties_ = false;  ///< the sorties and each route's sortie are written
    OGRLayer* sortieLayer_ = nullptr;  ///< where the sorties go; null where the format has none
    int sortieFields_[kSortieFieldCount] = {};
    int routeSortieField_ = -1;  ///< "sortie" on the routes' lines
    std::optional<double> maxSpeed_;  ///< the top speed the durations are flown at
    bool seaLevelOutput_ = false;  ///< ellipsoid heights converted to mean sea level
    std::optional<GeoidPool> geoids_;  ///< for that conversion
    int terrainLineFields_[kTerrainLineFieldCount] = {};
    int terrainPointFields_[kTerrainPointFieldCount] = {};
    FormatFields lineFormat_;
    FormatFields pointFormat_;
    std::int64_t routes_ = 0;  ///< routes written so far
};

RouteSink::RouteSink(GDALDriver& driver, const std::string& path, const std::string& name,
                     const CreationOptions& options, const RouteContent& content)
    : layers_(std::make_unique<Layers>(driver, path, name, options, content)) {}

RouteSink::~RouteSink() = default;

void RouteSink::prepare(PlannedTarget& planned) const { layers_->prepare(planned); }

void RouteSink::write(std::vector<PlannedTarget>& chunk) {
    for (PlannedTarget& planned : chunk) layers_->write(planned);
}

void RouteSink::finish() { layers_->finish(); }

void RouteSink::writeSortie(const PlannedSortie& sortie) { layers_->writeSortie(sortie); }

}  // namespace tq::cpl::msn
