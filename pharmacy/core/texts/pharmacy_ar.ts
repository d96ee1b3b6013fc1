<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar" sourcelanguage="ar">
<context>
    <name>pharmacy</name>
    <message numerus="yes">
        <source>%n علبة</source>
        <translation>
            <numerusform>%n علبة</numerusform>
            <numerusform>علبة واحدة</numerusform>
            <numerusform>علبتان</numerusform>
            <numerusform>%n علب</numerusform>
            <numerusform>%n علبة</numerusform>
            <numerusform>%n علبة</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n شريط</source>
        <translation>
            <numerusform>%n شريط</numerusform>
            <numerusform>شريط واحد</numerusform>
            <numerusform>شريطان</numerusform>
            <numerusform>%n شرائط</numerusform>
            <numerusform>%n شريطاً</numerusform>
            <numerusform>%n شريط</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n حبة</source>
        <translation>
            <numerusform>%n حبة</numerusform>
            <numerusform>حبة واحدة</numerusform>
            <numerusform>حبتان</numerusform>
            <numerusform>%n حبات</numerusform>
            <numerusform>%n حبة</numerusform>
            <numerusform>%n حبة</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n فاتورة</source>
        <translation>
            <numerusform>%n فاتورة</numerusform>
            <numerusform>فاتورة واحدة</numerusform>
            <numerusform>فاتورتان</numerusform>
            <numerusform>%n فواتير</numerusform>
            <numerusform>%n فاتورة</numerusform>
            <numerusform>%n فاتورة</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n صنف</source>
        <translation>
            <numerusform>%n صنف</numerusform>
            <numerusform>صنف واحد</numerusform>
            <numerusform>صنفان</numerusform>
            <numerusform>%n أصناف</numerusform>
            <numerusform>%n صنفاً</numerusform>
            <numerusform>%n صنف</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n يوم</source>
        <translation>
            <numerusform>%n يوم</numerusform>
            <numerusform>يوم واحد</numerusform>
            <numerusform>يومان</numerusform>
            <numerusform>%n أيام</numerusform>
            <numerusform>%n يوماً</numerusform>
            <numerusform>%n يوم</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n زبون</source>
        <translation>
            <numerusform>%n زبون</numerusform>
            <numerusform>زبون واحد</numerusform>
            <numerusform>زبونان</numerusform>
            <numerusform>%n زبائن</numerusform>
            <numerusform>%n زبوناً</numerusform>
            <numerusform>%n زبون</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n سطر</source>
        <translation>
            <numerusform>%n سطر</numerusform>
            <numerusform>سطر واحد</numerusform>
            <numerusform>سطران</numerusform>
            <numerusform>%n أسطر</numerusform>
            <numerusform>%n سطراً</numerusform>
            <numerusform>%n سطر</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n علبة</source>
        <comment>signed</comment>
        <translation>
            <numerusform>%n علبة</numerusform>
            <numerusform>%n علبة</numerusform>
            <numerusform>%n علبتان</numerusform>
            <numerusform>%n علب</numerusform>
            <numerusform>%n علبة</numerusform>
            <numerusform>%n علبة</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n شريط</source>
        <comment>signed</comment>
        <translation>
            <numerusform>%n شريط</numerusform>
            <numerusform>%n شريط</numerusform>
            <numerusform>%n شريطان</numerusform>
            <numerusform>%n شرائط</numerusform>
            <numerusform>%n شريطاً</numerusform>
            <numerusform>%n شريط</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n حبة</source>
        <comment>signed</comment>
        <translation>
            <numerusform>%n حبة</numerusform>
            <numerusform>%n حبة</numerusform>
            <numerusform>%n حبتان</numerusform>
            <numerusform>%n حبات</numerusform>
            <numerusform>%n حبة</numerusform>
            <numerusform>%n حبة</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n فاتورة</source>
        <comment>signed</comment>
        <translation>
            <numerusform>%n فاتورة</numerusform>
            <numerusform>%n فاتورة</numerusform>
            <numerusform>%n فاتورتان</numerusform>
            <numerusform>%n فواتير</numerusform>
            <numerusform>%n فاتورة</numerusform>
            <numerusform>%n فاتورة</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n صنف</source>
        <comment>signed</comment>
        <translation>
            <numerusform>%n صنف</numerusform>
            <numerusform>%n صنف</numerusform>
            <numerusform>%n صنفان</numerusform>
            <numerusform>%n أصناف</numerusform>
            <numerusform>%n صنفاً</numerusform>
            <numerusform>%n صنف</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n يوم</source>
        <comment>signed</comment>
        <translation>
            <numerusform>%n يوم</numerusform>
            <numerusform>%n يوم</numerusform>
            <numerusform>%n يومان</numerusform>
            <numerusform>%n أيام</numerusform>
            <numerusform>%n يوماً</numerusform>
            <numerusform>%n يوم</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n زبون</source>
        <comment>signed</comment>
        <translation>
            <numerusform>%n زبون</numerusform>
            <numerusform>%n زبون</numerusform>
            <numerusform>%n زبونان</numerusform>
            <numerusform>%n زبائن</numerusform>
            <numerusform>%n زبوناً</numerusform>
            <numerusform>%n زبون</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n سطر</source>
        <comment>signed</comment>
        <translation>
            <numerusform>%n سطر</numerusform>
            <numerusform>%n سطر</numerusform>
            <numerusform>%n سطران</numerusform>
            <numerusform>%n أسطر</numerusform>
            <numerusform>%n سطراً</numerusform>
            <numerusform>%n سطر</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n أصناف قاربت على النفاد</source>
        <translation>
            <numerusform>%n صنف قارب على النفاد</numerusform>
            <numerusform>صنف واحد قارب على النفاد</numerusform>
            <numerusform>صنفان قاربا على النفاد</numerusform>
            <numerusform>%n أصناف قاربت على النفاد</numerusform>
            <numerusform>%n صنفاً قاربت على النفاد</numerusform>
            <numerusform>%n صنف قاربت على النفاد</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n أصناف تنتهي صلاحيتها خلال شهر</source>
        <translation>
            <numerusform>%n صنف تنتهي صلاحيته خلال شهر</numerusform>
            <numerusform>صنف واحد تنتهي صلاحيته خلال شهر</numerusform>
            <numerusform>صنفان تنتهي صلاحيتهما خلال شهر</numerusform>
            <numerusform>%n أصناف تنتهي صلاحيتها خلال شهر</numerusform>
            <numerusform>%n صنفاً تنتهي صلاحيتها خلال شهر</numerusform>
            <numerusform>%n صنف تنتهي صلاحيتها خلال شهر</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>بعد %n يوم</source>
        <translation>
            <numerusform>بعد %n يوم</numerusform>
            <numerusform>بعد يوم واحد</numerusform>
            <numerusform>بعد يومين</numerusform>
            <numerusform>بعد %n أيام</numerusform>
            <numerusform>بعد %n يوماً</numerusform>
            <numerusform>بعد %n يوم</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>أحدث %n فاتورة تطابق البحث</source>
        <translation>
            <numerusform>أحدث %n فاتورة تطابق البحث</numerusform>
            <numerusform>أحدث فاتورة تطابق البحث</numerusform>
            <numerusform>أحدث فاتورتين تطابقان البحث</numerusform>
            <numerusform>أحدث %n فواتير تطابق البحث</numerusform>
            <numerusform>أحدث %n فاتورة تطابق البحث</numerusform>
            <numerusform>أحدث %n فاتورة تطابق البحث</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>بقيت في السلة %n سطر لم يُسجَّل بيعها حين أُغلق البرنامج.</source>
        <translation>
            <numerusform>بقي في السلة %n سطر لم يُسجَّل بيعه حين أُغلق البرنامج.</numerusform>
            <numerusform>بقي في السلة سطر واحد لم يُسجَّل بيعه حين أُغلق البرنامج.</numerusform>
            <numerusform>بقي في السلة سطران لم يُسجَّل بيعهما حين أُغلق البرنامج.</numerusform>
            <numerusform>بقيت في السلة %n أسطر لم يُسجَّل بيعها حين أُغلق البرنامج.</numerusform>
            <numerusform>بقي في السلة %n سطراً لم يُسجَّل بيعها حين أُغلق البرنامج.</numerusform>
            <numerusform>بقي في السلة %n سطر لم يُسجَّل بيعها حين أُغلق البرنامج.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n عرض</source>
        <translation>
            <numerusform>%n عرض</numerusform>
            <numerusform>عرض واحد</numerusform>
            <numerusform>عرضان</numerusform>
            <numerusform>%n عروض</numerusform>
            <numerusform>%n عرضاً</numerusform>
            <numerusform>%n عرض</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n عرض</source>
        <comment>signed</comment>
        <translation>
            <numerusform>%n عرض</numerusform>
            <numerusform>%n عرض</numerusform>
            <numerusform>%n عرضان</numerusform>
            <numerusform>%n عروض</numerusform>
            <numerusform>%n عرضاً</numerusform>
            <numerusform>%n عرض</numerusform>
        </translation>
    </message>
</context>
</TS>
