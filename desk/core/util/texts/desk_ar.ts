<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar" sourcelanguage="ar">
<context>
    <name>desk</name>
    <message numerus="yes">
        <source>%n تغيير بانتظار الإرسال</source>
        <translation>
            <numerusform>%n تغيير بانتظار الإرسال</numerusform>
            <numerusform>تغيير واحد بانتظار الإرسال</numerusform>
            <numerusform>تغييران بانتظار الإرسال</numerusform>
            <numerusform>%n تغييرات بانتظار الإرسال</numerusform>
            <numerusform>%n تغييراً بانتظار الإرسال</numerusform>
            <numerusform>%n تغيير بانتظار الإرسال</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>هناك %n تغيير لم يُرسل بعد. اتصل بالإنترنت وزامن أولاً، وإلا يضيع.</source>
        <translation>
            <numerusform>هناك %n تغيير لم يُرسل بعد. اتصل بالإنترنت وزامن أولاً، وإلا يضيع.</numerusform>
            <numerusform>هناك تغيير واحد لم يُرسل بعد. اتصل بالإنترنت وزامن أولاً، وإلا يضيع.</numerusform>
            <numerusform>هناك تغييران لم يُرسلا بعد. اتصل بالإنترنت وزامن أولاً، وإلا يضيعان.</numerusform>
            <numerusform>هناك %n تغييرات لم تُرسل بعد. اتصل بالإنترنت وزامن أولاً، وإلا تضيع.</numerusform>
            <numerusform>هناك %n تغييراً لم تُرسل بعد. اتصل بالإنترنت وزامن أولاً، وإلا تضيع.</numerusform>
            <numerusform>هناك %n تغيير لم تُرسل بعد. اتصل بالإنترنت وزامن أولاً، وإلا تضيع.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>على هذا الجهاز %n تغيير لم يُرسل بعد. ادخل بحساب %1 وزامن أولاً (يلزم الإنترنت).</source>
        <translation>
            <numerusform>على هذا الجهاز %n تغيير لم يُرسل بعد. ادخل بحساب %1 وزامن أولاً (يلزم الإنترنت).</numerusform>
            <numerusform>على هذا الجهاز تغيير واحد لم يُرسل بعد. ادخل بحساب %1 وزامن أولاً (يلزم الإنترنت).</numerusform>
            <numerusform>على هذا الجهاز تغييران لم يُرسلا بعد. ادخل بحساب %1 وزامن أولاً (يلزم الإنترنت).</numerusform>
            <numerusform>على هذا الجهاز %n تغييرات لم تُرسل بعد. ادخل بحساب %1 وزامن أولاً (يلزم الإنترنت).</numerusform>
            <numerusform>على هذا الجهاز %n تغييراً لم تُرسل بعد. ادخل بحساب %1 وزامن أولاً (يلزم الإنترنت).</numerusform>
            <numerusform>على هذا الجهاز %n تغيير لم تُرسل بعد. ادخل بحساب %1 وزامن أولاً (يلزم الإنترنت).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>محاولات كثيرة. انتظر %n ثانية.</source>
        <translation>
            <numerusform>محاولات كثيرة. انتظر %n ثانية.</numerusform>
            <numerusform>محاولات كثيرة. انتظر ثانية واحدة.</numerusform>
            <numerusform>محاولات كثيرة. انتظر ثانيتين.</numerusform>
            <numerusform>محاولات كثيرة. انتظر %n ثوانٍ.</numerusform>
            <numerusform>محاولات كثيرة. انتظر %n ثانية.</numerusform>
            <numerusform>محاولات كثيرة. انتظر %n ثانية.</numerusform>
        </translation>
    </message>
</context>
</TS>
