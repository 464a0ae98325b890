/*
 * Lets code keep a call to an object's member function and trigger it later through an interface
 * that hides the object's class. The binding side fills a Callback with an object and a member
 * pointer; the running side sees a GenericCallback, asks isValid() and then calls execute(). The
 * specialisations pair up by argument count, from three down to none, so both sides must name the
 * same argument types.
 */
#pragma once
// Bound member-function callbacks: deferred actions stored by pointer and run later (screen
// transitions, per-child visits). No storage beyond the object and member pointers.
namespace gui {

// The callback interface, with up to three argument types; `void` marks an unused slot.
template <class T1 = void, class T2 = void, class T3 = void>
class GenericCallback {
public:
    virtual ~GenericCallback() {}
    virtual void execute(T1 val1, T2 val2, T3 val3) = 0;
    virtual bool isValid() const = 0;
};

// A void slot cannot become a named parameter, so each shorter argument list needs its own
// specialisation, with an execute() that lacks the unused slots.
template <class T1, class T2>
class GenericCallback<T1, T2, void> {
public:
    virtual ~GenericCallback() {}
    virtual void execute(T1 val1, T2 val2) = 0;
    virtual bool isValid() const = 0;
};

template <class T1>
class GenericCallback<T1, void, void> {
public:
    virtual ~GenericCallback() {}
    virtual void execute(T1 val1) = 0;
    virtual bool isValid() const = 0;
};

template <>
class GenericCallback<void, void, void> {
public:
    virtual ~GenericCallback() {}
    virtual void execute() = 0;
    virtual bool isValid() const = 0;
};

// A callback bound to one object and one of its member functions.
template <class dest_type, typename T1 = void, typename T2 = void, typename T3 = void>
struct Callback : public GenericCallback<T1, T2, T3> {
    // Unbound until assigned: both pointers are null and isValid() is false.
    Callback() : pobject(nullptr), pmemfun_3(nullptr) {}
    Callback(dest_type* object, void (dest_type::*memberFunction)(T1, T2, T3))
        : pobject(object), pmemfun_3(memberFunction) {}

    // Neither pointer is checked here, so isValid() has to be true before the call. If the member
    // function is virtual, the object's own override runs.
    void execute(T1 t1, T2 t2, T3 t3) override { (pobject->*pmemfun_3)(t1, t2, t3); }
    bool isValid() const override { return pobject != nullptr && pmemfun_3 != nullptr; }

private:
    // Not owned: the object must still exist when execute() runs.
    dest_type* pobject;
    void (dest_type::*pmemfun_3)(T1, T2, T3);
};

template <class dest_type, typename T1, typename T2>
struct Callback<dest_type, T1, T2, void> : public GenericCallback<T1, T2> {
    Callback() : pobject(nullptr), pmemfun_2(nullptr) {}
    Callback(dest_type* object, void (dest_type::*memberFunction)(T1, T2))
        : pobject(object), pmemfun_2(memberFunction) {}

    void execute(T1 t1, T2 t2) override { (pobject->*pmemfun_2)(t1, t2); }
    bool isValid() const override { return pobject != nullptr && pmemfun_2 != nullptr; }

private:
    dest_type* pobject;
    void (dest_type::*pmemfun_2)(T1, T2);
};

template <class dest_type, typename T1>
struct Callback<dest_type, T1, void, void> : public GenericCallback<T1> {
    Callback() : pobject(nullptr), pmemfun_1(nullptr) {}
    Callback(dest_type* object, void (dest_type::*memberFunction)(T1))
        : pobject(object), pmemfun_1(memberFunction) {}

    void execute(T1 t1) override { (pobject->*pmemfun_1)(t1); }
    bool isValid() const override { return pobject != nullptr && pmemfun_1 != nullptr; }

private:
    dest_type* pobject;
    void (dest_type::*pmemfun_1)(T1);
};

// The form behind GenericCallback<>, the type MVPApplication holds its pending screen transition
// as.
template <class dest_type>
struct Callback<dest_type, void, void, void> : public GenericCallback<> {
    Callback() : pobject(nullptr), pmemfun_0(nullptr) {}
    Callback(dest_type* object, void (dest_type::*memberFunction)())
        : pobject(object), pmemfun_0(memberFunction) {}

    void execute() override { (pobject->*pmemfun_0)(); }
    bool isValid() const override { return pobject != nullptr && pmemfun_0 != nullptr; }

private:
    dest_type* pobject;
    void (dest_type::*pmemfun_0)();
};

} // namespace gui
