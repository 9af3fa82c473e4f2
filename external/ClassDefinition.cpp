// The class definition of kx.oriel: its 68 attributes, category by category, and its messages.
#include "external/AttributeRecords.h"
#include "external/AttributeValues.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>

#include <stdexcept>

namespace kx::attributes {

std::vector<Attribute> sensorRegistration()
{
    return {attribute("name", "instance name; other objects can bind to this value",
                      Binding::member(&S::name, kx::InstanceName::member(), own<&S::setName>))};
}

} // namespace kx::attributes

using namespace kx::attributes;

// Other objects find the box by its name, so a name another box holds is refused.
t_max_err MaxDepthSensor::setName(Atoms args)
{
    t_symbol* chosen = symbolOf(args[0]);
    if (chosen == nullptr || *chosen->s_name == '\0')
        throw std::invalid_argument("Invalid @name: takes a name");
    if (!name.rename(chosen))
        throw std::runtime_error(
            fmt::format("Invalid @name: {} is the name of another kx.oriel", kx::utility::echoed(chosen->s_name)));
    return 0;
}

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

    // Opening and closing the camera take long and set attributes through the host: the
    // main thread runs them, in the order they were sent.
    addMainThreadMethod<&S::open>("open");
    addMainThreadMethod<&S::open>("read");
    addMainThreadMethod<&S::close>("close");
    addMethod<&S::getPorts>("getports");
    addMethod<&S::getUsbIdList>("getusbidlist");
    addMethod<&S::firmware>("firmware");
}
