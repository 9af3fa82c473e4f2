// The class definition of kx.oriel: its 68 attributes, category by category, and its messages.
#include "external/AttributeRecords.h"

namespace kx::attributes {

// One row, no handler of its own.
std::vector<Attribute> sensorRegistration()
{
    return {attribute("name", "instance name; other objects can bind to this value", member(&S::name))};
}

} // namespace kx::attributes

void MaxDepthSensor::defineClass(t_class*, void*)
{
    using namespace kx::attributes;
    // A failing category leaves the rest of it out; the next categories still register.
    addAttributeCategory("Sensor Visual", sensorVisual());
    addAttributeCategory("Sensor Visual Adjustment", sensorVisualAdjustment());
    addAttributeCategory("Sensor Physical", sensorPhysical());
    addAttributeCategory("Sensor Registration", sensorRegistration());
    addAttributeCategory("Sensor Camera Parameters", sensorCameraParameters());
    addAttributeCategory("Machine Learning (ml)", machineLearning());

    addMethod<&S::open>("open");
    addMethod<&S::open>("read");
    addMethod<&S::close>("close");
    addMethod<&S::getPorts>("getports");
    addMethod<&S::getUsbIdList>("getusbidlist");
    addMethod<&S::firmware>("firmware");
}
